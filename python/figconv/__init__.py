"""figconv: binary figure files (NAME.fgz) to the text command stream.

The module is a thin binding (ctypes) of libfigconv's C API, so its streams,
statuses and errors are those of the figconv program, byte for byte:

    >>> import figconv
    >>> result = figconv.convert_file("examples/plan.fgz")
    >>> result.status, result.end, result.stream[:11]
    (0, 'normal', b'#plan.fgz\\r\\n')

Each thread converts with a converter of its own, kept from call to call;
the GIL is released while a figure is converted, so threads convert side by
side.
"""

import ctypes
import json
import os
import threading

from . import _library

__all__ = ["Result", "convert", "convert_file", "run", "info", "info_data", "HAS_ARCHIVES",
           "__version__"]

_lib = _library.load()
__version__ = _lib.figconv_version().decode("ascii")

#: True when the library reads figures inside LHA, ZIP and tar archives (it
#: was built with libarchive): then figconv.tree and figconv.dask take an
#: archive file as SRC, and the archives below a folder with archives=True.
HAS_ARCHIVES = bool(_lib.figconv_has_archives())

_OK = 0
_OUT_OF_MEMORY = -4
_CANNOT_OPEN = -5
_ARGUMENT = -7
_END_RUNTIME_ERROR = 1


class Result:
    """What a conversion did.

    stream: the bytes written, the run-time error report included;
    status: figconv's exit status, 0 to 255;
    end: "normal", "runtime_error", "interrupted" or "no_argument";
    error: the run-time error number of a "runtime_error" end, else None.
    """

    __slots__ = ("stream", "status", "end", "error")

    def __init__(self, stream, status, end, error):
        self.stream = stream
        self.status = status
        self.end = end
        self.error = error

    def __eq__(self, other):
        if not isinstance(other, Result):
            return NotImplemented
        return (self.stream, self.status, self.end, self.error) == (
            other.stream, other.status, other.end, other.error)

    def __repr__(self):
        return "Result(status=%d, end=%r, error=%r, stream=<%d bytes>)" % (
            self.status, self.end, self.error, len(self.stream))


class _Converter:
    """One figconv_converter, freed with the object."""

    def __init__(self):
        self.handle = _lib.figconv_create()
        if not self.handle:
            raise MemoryError("figconv: no memory for a converter")
        self.result = _library.Result()

    def __del__(self):
        handle, self.handle = getattr(self, "handle", None), None
        if handle and _lib is not None:
            _lib.figconv_free(handle)

    def check(self, code):
        """Raises for a failed call that is no conversion's."""
        if code == _OUT_OF_MEMORY:
            raise MemoryError("figconv: out of memory")
        if code == _ARGUMENT:
            raise ValueError("figconv: " + _lib.figconv_message(self.handle).decode("utf-8", "replace"))
        if code != _OK:
            raise OSError(_lib.figconv_error_text(code).decode("ascii"))

    def finish(self, code, path=None):
        if code == _CANNOT_OPEN:
            number = self.result.open_error
            raise OSError(number, os.strerror(number), path)
        self.check(code)
        size = ctypes.c_size_t()
        data = _lib.figconv_stream(self.handle, ctypes.byref(size))
        result = self.result
        return Result(
            ctypes.string_at(data, size.value) if size.value else b"",
            result.status,
            _lib.figconv_end_name(result.end).decode("ascii"),
            result.error_number if result.end == _END_RUNTIME_ERROR else None,
        )


_local = threading.local()


def _converter():
    converter = getattr(_local, "converter", None)
    if converter is None:
        converter = _local.converter = _Converter()
    return converter


def _byte_string(value, what):
    if isinstance(value, str):
        value = value.encode("utf-8")
    elif isinstance(value, (bytearray, memoryview)):
        value = bytes(value)
    elif not isinstance(value, bytes):
        raise TypeError("%s must be str or bytes, not %s" % (what, type(value).__name__))
    return value


def _c_string(value, what):
    value = _byte_string(value, what)
    if b"\0" in value:
        raise ValueError("%s must not hold a NUL byte" % what)
    return value


def _figure_bytes(data):
    if isinstance(data, (bytearray, memoryview)):
        return bytes(data)
    if not isinstance(data, bytes):
        raise TypeError("data must be bytes-like, not %s" % type(data).__name__)
    return data


def convert(data, name):
    """Converts the bytes of a figure file; the "#" line shows name + ".fgz".

    data: bytes-like, the whole file; name: the stem as str (encoded as
    UTF-8) or bytes, as it would be typed on figconv's command line. A name
    longer than 251 bytes raises ValueError: figconv shows a name with
    ".fgz" in at most 255 bytes (its run on such a name writes nothing).
    """
    data = _figure_bytes(data)
    stem = _c_string(name, "name")
    converter = _converter()
    code = _lib.figconv_convert(converter.handle, data, len(data), stem,
                                ctypes.byref(converter.result))
    return converter.finish(code)


def convert_file(path):
    """Converts the figure file at path (str, bytes or os.PathLike), with no
    search; the "#" line shows the file's name less its .fgz ending (in any
    case) followed by ".fgz". A file that cannot be opened raises OSError
    (FileNotFoundError, PermissionError, IsADirectoryError, ...); a name
    that would show longer than 255 bytes raises ValueError, as convert.
    """
    path = os.fspath(path)
    encoded = _c_string(os.fsencode(path), "path")
    converter = _converter()
    code = _lib.figconv_convert_file(converter.handle, encoded, ctypes.byref(converter.result))
    return converter.finish(code, path)


def run(command_line, cwd=None):
    """Runs the whole of figconv on a command line (str, encoded as UTF-8,
    or bytes), started in cwd (default: the current directory): the first
    word is the figure's name, searched for in cwd and its ZUKEI_
    subdirectories. run(b"plan", cwd="examples") is
    "cd examples && figconv plan". A cwd that is no directory raises
    NotADirectoryError or FileNotFoundError, as cd would fail.
    """
    line = _byte_string(command_line, "command_line")
    directory = None
    if cwd is not None:
        cwd = os.fspath(cwd)
        directory = _c_string(os.fsencode(cwd), "cwd")
        if not os.path.isdir(directory):
            if os.path.exists(directory):
                raise NotADirectoryError(20, os.strerror(20), cwd)
            raise FileNotFoundError(2, os.strerror(2), cwd)
    converter = _converter()
    code = _lib.figconv_run(converter.handle, line, len(line), directory,
                            ctypes.byref(converter.result))
    return converter.finish(code)


def info(path_or_name, cwd=None):
    """The report of figtool info on one argument, as the dict of its JSON
    (figtool(1) lists every member; "format_version" is 2). The argument
    (str, encoded as UTF-8, bytes or os.PathLike) is read as a file when it
    holds a path separator or ends in .fgz in any case and names an existing
    regular file (a relative path is taken from cwd); otherwise it is a name,
    as figconv in cwd (default: the current directory) takes it, search and
    all. Names and paths are their UTF-8 text; one whose bytes are not UTF-8
    has what does not decode as U+FFFD, and its bytes in hexadecimal beside
    it ("path_bytes", ...). The count line keeps each byte 0x80-0xFF as the
    character U+0080-U+00FF, so .encode("latin-1") gives its bytes back.
    """
    if isinstance(path_or_name, os.PathLike):
        path_or_name = os.fspath(path_or_name)
    if isinstance(path_or_name, str):
        path_or_name = os.fsencode(path_or_name)
    argument = _c_string(path_or_name, "path_or_name")
    directory = None
    if cwd is not None:
        directory = _c_string(os.fsencode(os.fspath(cwd)), "cwd")
    converter = _converter()
    text = ctypes.c_char_p()
    size = ctypes.c_size_t()
    code = _lib.figconv_info_json(converter.handle, argument, directory, ctypes.byref(text),
                                  ctypes.byref(size))
    return _report(converter, code, text, size)


def info_data(data, name):
    """The report of figtool info on the bytes of a figure file, converted
    as convert(data, name) converts them: the dict of info's JSON, with
    "reading" "file" and "path" name + ".fgz". Arguments and errors as for
    convert.
    """
    data = _figure_bytes(data)
    stem = _c_string(name, "name")
    converter = _converter()
    text = ctypes.c_char_p()
    size = ctypes.c_size_t()
    code = _lib.figconv_info_data_json(converter.handle, data, len(data), stem,
                                       ctypes.byref(text), ctypes.byref(size))
    return _report(converter, code, text, size)


def _report(converter, code, text, size):
    converter.check(code)
    return json.loads(ctypes.string_at(text, size.value).decode("utf-8"))
