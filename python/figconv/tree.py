"""figtool batch's run in pieces, for converting a tree in other processes.

Every rule is the library's (the same code as figtool batch's): this module
only carries the text between the C calls. One process holds OUT
(TreeHold: the lock, the listing, the manifest at the end); any process
converts pieces of the listing (convert_piece). figconv.dask spreads the
pieces over a Dask cluster; other engines can do the same:

    with figconv.tree.TreeHold("src", "out") as hold:
        listing = hold.list()
        rows = figconv.tree.rows_of(listing, [figconv.tree.convert_piece("src", "out", piece)
                                              for piece in figconv.tree.pieces(listing)])
        summary = hold.finish(rows)

SRC may be an LHA, ZIP or tar archive file instead of a folder (when
figconv.HAS_ARCHIVES), as for "figtool batch ARCHIVE OUT", and
hold.list(archives=True) reads the archives below a SRC folder too, each
into a folder of OUT of its name, as "figtool batch --archives" does. An
archive is one line of the listing and one piece of its own: the call that
converts it reads it once from start to end.
"""

import ctypes
import os
import threading

from . import _library
from . import _lib

__all__ = ["TreeError", "TreeHold", "convert_piece", "figures", "pieces", "rows_of", "KINDS"]

if not hasattr(_lib, "figconv_tree_create"):
    raise ImportError("figconv.tree: libfigconv was built without the tree calls (no nlohmann-json)")

_OK = 0
_OUT_OF_MEMORY = -4
_FORCE = 1
_DELETE = 2
_ARCHIVES = 4

KINDS = tuple(_lib.figconv_kind_name(kind).decode("ascii") for kind in range(5))


class TreeError(OSError):
    """A tree that could not be converted; status is figtool batch's exit
    status for it (2: SRC does not exist, is no folder, or is OUT or inside
    it; 3: SRC cannot be opened otherwise; 4: OUT cannot be made, opened,
    locked or written)."""

    def __init__(self, message, status=4):
        super().__init__(message)
        self.status = status


class _Handle:
    def __init__(self):
        self.handle = _lib.figconv_tree_create()
        if not self.handle:
            raise MemoryError("figconv: no memory for a tree")

    def __del__(self):
        handle, self.handle = getattr(self, "handle", None), None
        if handle and _lib is not None:
            _lib.figconv_tree_free(handle)

    def check(self, code, status=4):
        if code == _OUT_OF_MEMORY:
            raise MemoryError("figconv: out of memory")
        if code != _OK:
            message = _lib.figconv_tree_message(self.handle).decode("utf-8", "replace")
            raise TreeError(message or _lib.figconv_error_text(code).decode("ascii"), status)


def _path(value, what):
    encoded = os.fsencode(os.fspath(value))
    if b"\0" in encoded:
        raise ValueError("%s must not hold a NUL byte" % what)
    return encoded


class TreeHold:
    """OUT held for a run from SRC (a folder, or an archive file): OUT made
    when missing, its lock (figtool batch's) taken, the temporary files of
    killed runs removed. Raises TreeError when figtool batch would not start
    (another run holds OUT: "OUT is in use by another run (pid N)"; SRC
    neither a folder nor an archive the library reads: status 2)."""

    def __init__(self, source, output):
        self.source = os.fspath(source)
        self.output = os.fspath(output)
        self._tree = _Handle()
        status = ctypes.c_int()
        code = _lib.figconv_tree_hold(self._tree.handle, _path(source, "source"),
                                      _path(output, "output"), ctypes.byref(status))
        self._tree.check(code, status.value)

    def list(self, delete=False, archives=False):
        """The listing of SRC, figtool batch's walk: a list of lines (bytes),
        in the manifest's order; the outputs of figures no longer in SRC are
        removed when delete (those of an archive's members by the piece that
        converts the archive). SRC that is an archive is one line; with
        archives, each archive below a SRC folder is one line, as figtool
        batch --archives reads them."""
        data = ctypes.POINTER(ctypes.c_char)()
        size = ctypes.c_size_t()
        flags = (_DELETE if delete else 0) | (_ARCHIVES if archives else 0)
        code = _lib.figconv_tree_list(self._tree.handle, flags, ctypes.byref(data),
                                      ctypes.byref(size))
        self._tree.check(code)
        return ctypes.string_at(data, size.value).splitlines(keepends=True) if size.value else []

    def finish(self, rows):
        """Writes OUT/manifest.tsv from the rows (bytes, the listing's order,
        as rows_of gives them) and releases OUT: figtool batch's summary as a
        dict."""
        summary = _library.TreeSummary()
        code = _lib.figconv_tree_finish(self._tree.handle, rows, len(rows), ctypes.byref(summary))
        self._tree.check(code)
        message = _lib.figconv_tree_message(self._tree.handle).decode("utf-8", "replace")
        problems = _lib.figconv_tree_problems(self._tree.handle)
        return {
            "status": summary.status,
            "converted": summary.converted,
            "up_to_date": summary.up_to_date,
            "kinds": {name: summary.by_kind[kind] for kind, name in enumerate(KINDS)},
            "gone": summary.gone,
            "removed": summary.removed,
            "unlisted": summary.unlisted,
            "problem_count": summary.problems,
            "problems": [os.fsdecode(line) for line in problems.splitlines()],
            "manifest": (os.path.join(self.output, b"manifest.tsv" if isinstance(self.output, bytes)
                                      else "manifest.tsv") if summary.manifest_written else None),
            "message": message or None,
        }

    def release(self):
        """Gives the run up: the lock goes, no manifest is written."""
        _lib.figconv_tree_release(self._tree.handle)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.release()


_local = threading.local()


def convert_piece(source, output, piece, force=False):
    """Converts the figures of a piece of a listing (bytes: its "F" and "A"
    lines, as pieces gives them) from SRC into OUT, held by a TreeHold
    elsewhere: their rows (bytes, one line for each figure, in order; for
    an archive the rows of its members and lines of its own, the last
    starting with b"A\\t")."""
    tree = getattr(_local, "tree", None)
    if tree is None:
        tree = _local.tree = _Handle()
    data = ctypes.POINTER(ctypes.c_char)()
    size = ctypes.c_size_t()
    code = _lib.figconv_tree_convert(tree.handle, _path(source, "source"), _path(output, "output"),
                                     piece, len(piece), _FORCE if force else 0,
                                     ctypes.byref(data), ctypes.byref(size))
    tree.check(code)
    return ctypes.string_at(data, size.value) if size.value else b""


def figures(listing):
    """The listing's lines of figures to convert."""
    return [line for line in listing if line.startswith(b"F\t")]


def pieces(listing, size=256):
    """The listing's lines to convert, in pieces for convert_piece (bytes,
    in the listing's order): runs of at most size figures, and each archive
    a piece of its own, so that no piece reads an archive another reads."""
    if size < 1:
        raise ValueError("size must be at least 1")
    result = []
    run = []
    for line in listing:
        if line.startswith(b"F\t"):
            run.append(line)
            if len(run) == size:
                result.append(b"".join(run))
                run = []
        elif line.startswith(b"A\t"):
            if run:
                result.append(b"".join(run))
                run = []
            result.append(line)
    if run:
        result.append(b"".join(run))
    return result


def rows_of(listing, converted):
    """The rows of the whole listing in its order (bytes): each figure's and
    each archive's from converted (the results of convert_piece over its
    pieces, in order), the others as the listing gives them."""
    pieces = iter(converted)
    pending = []

    def taken():
        nonlocal pending
        while not pending:
            try:
                pending = next(pieces).splitlines(keepends=True)[::-1]
            except StopIteration:
                raise ValueError("figconv: fewer rows than figures") from None
        return pending.pop()

    rows = []
    for line in listing:
        if line.startswith(b"F\t"):
            rows.append(taken())
        elif line.startswith(b"A\t"):
            # An archive's rows end with its own line.
            while True:
                rows.append(taken())
                if rows[-1].startswith(b"A\t"):
                    break
        else:
            rows.append(line[2:])
    if pending or next(pieces, None):
        raise ValueError("figconv: more rows than figures")
    return b"".join(rows)
