"""Finds and loads libfigconv, the C library under the module."""

import ctypes
import os
import sys


def _file_name():
    if sys.platform == "darwin":
        return "libfigconv.1.dylib"
    if sys.platform == "win32":
        # The major version in the name, as MinGW names DLLs.
        return "libfigconv-1.dll"
    return "libfigconv.so.1"


def _names_a_folder(candidate):
    # On Windows "/" separates folders as well as "\\".
    return os.sep in candidate or bool(os.altsep and os.altsep in candidate)


def _candidates():
    # FIGCONV_LIBRARY names the file outright (the tests use the library of
    # the build tree); then the copy that "pip install" (or, on Windows, the
    # ZIP) puts beside the module; then the one "cmake --install" put into
    # the prefix's library directory (bin/ on Windows); last the system's
    # own search by the name alone: the dynamic loader's on Linux (a library
    # installed by the Debian package), on Windows the DLL search path,
    # which holds the folders given to os.add_dll_directory.
    name = _file_name()
    here = os.path.dirname(os.path.abspath(__file__))
    explicit = os.environ.get("FIGCONV_LIBRARY")
    if explicit:
        yield explicit
        return
    yield os.path.join(here, name)
    try:
        from ._install import LIBRARY_DIRECTORY
    except ImportError:
        pass
    else:
        yield os.path.normpath(os.path.join(here, LIBRARY_DIRECTORY, name))
    yield name


def load():
    """The library, with the prototypes of the functions the module calls.

    A ctypes.CDLL releases the GIL for the length of every call, so threads
    convert side by side.
    """
    failures = []
    for candidate in _candidates():
        if _names_a_folder(candidate) and not os.path.exists(candidate):
            continue
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            # Each reason starts with the file's name, as the dynamic
            # loader's words do on Linux: the message is the same on every
            # system.
            reason = str(error)
            failures.append(reason if reason.startswith(candidate) else "%s: %s" % (candidate, reason))
            continue
        _declare(library)
        return library
    raise ImportError("figconv: cannot load libfigconv (%s)" % "; ".join(failures or ["not found"]))


class Result(ctypes.Structure):
    """struct figconv_result of figconv.h."""

    _fields_ = [
        ("status", ctypes.c_int),
        ("end", ctypes.c_int),
        ("error_number", ctypes.c_int),
        ("bytes_written", ctypes.c_uint64),
        ("open_error", ctypes.c_int),
    ]


class TreeSummary(ctypes.Structure):
    """struct figconv_tree_summary of figconv.h."""

    _fields_ = [
        ("status", ctypes.c_int),
        ("manifest_written", ctypes.c_int),
        ("converted", ctypes.c_uint64),
        ("up_to_date", ctypes.c_uint64),
        ("by_kind", ctypes.c_uint64 * 5),
        ("gone", ctypes.c_uint64),
        ("removed", ctypes.c_uint64),
        ("unlisted", ctypes.c_uint64),
        ("problems", ctypes.c_uint64),
    ]


def _declare(library):
    converter = ctypes.c_void_p
    result = ctypes.POINTER(Result)
    prototypes = {
        "figconv_version": (ctypes.c_char_p, []),
        "figconv_has_archives": (ctypes.c_int, []),
        "figconv_error_text": (ctypes.c_char_p, [ctypes.c_int]),
        "figconv_end_name": (ctypes.c_char_p, [ctypes.c_int]),
        "figconv_create": (converter, []),
        "figconv_free": (None, [converter]),
        "figconv_stream": (ctypes.POINTER(ctypes.c_char), [converter, ctypes.POINTER(ctypes.c_size_t)]),
        "figconv_convert": (ctypes.c_int, [converter, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, result]),
        "figconv_convert_file": (ctypes.c_int, [converter, ctypes.c_char_p, result]),
        "figconv_run": (ctypes.c_int, [converter, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, result]),
        "figconv_info_json": (ctypes.c_int, [converter, ctypes.c_char_p, ctypes.c_char_p,
                                             ctypes.POINTER(ctypes.c_char_p),
                                             ctypes.POINTER(ctypes.c_size_t)]),
        "figconv_info_data_json": (ctypes.c_int, [converter, ctypes.c_char_p, ctypes.c_size_t,
                                                  ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                                  ctypes.POINTER(ctypes.c_size_t)]),
        "figconv_message": (ctypes.c_char_p, [converter]),
    }
    tree = ctypes.c_void_p
    text = ctypes.POINTER(ctypes.c_char)
    size = ctypes.POINTER(ctypes.c_size_t)
    # The tree calls (figconv.tree), unless the library was built without them.
    tree_calls = {
        "figconv_kind_name": (ctypes.c_char_p, [ctypes.c_int]),
        "figconv_tree_create": (tree, []),
        "figconv_tree_free": (None, [tree]),
        "figconv_tree_message": (ctypes.c_char_p, [tree]),
        "figconv_tree_problems": (ctypes.c_char_p, [tree]),
        "figconv_tree_hold": (ctypes.c_int, [tree, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]),
        "figconv_tree_list": (ctypes.c_int, [tree, ctypes.c_uint, ctypes.POINTER(text), size]),
        "figconv_tree_convert": (ctypes.c_int, [tree, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                                ctypes.c_size_t, ctypes.c_uint, ctypes.POINTER(text), size]),
        "figconv_tree_finish": (ctypes.c_int, [tree, ctypes.c_char_p, ctypes.c_size_t,
                                               ctypes.POINTER(TreeSummary)]),
        "figconv_tree_release": (None, [tree]),
    }
    if hasattr(library, "figconv_tree_create"):
        prototypes.update(tree_calls)
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
