"""Converting a tree of figures on a Dask cluster, with figtool batch's rules.

    import figconv.dask
    summary = figconv.dask.convert_tree("archive", "converted")

gives the tree that "figtool batch archive converted" gives (the outputs and
OUT/manifest.tsv byte for byte, and the folders' state files with the same
entries, each naming this OUT's own outputs), the figures converted
by the cluster's workers in tasks of batch_size figures. This process holds
OUT's lock (figtool batch's) for the whole run, lists the figures with the
batch's walk, and writes the manifest once from the rows the tasks return.
Every rule is the library's (figconv.tree), none is written again here.
SRC may be an LHA, ZIP or tar archive file, and archives=True reads the
archives below a SRC folder too, as "figtool batch ARCHIVE OUT" and
"figtool batch --archives SRC OUT" do; each archive is one task of its own.

Faults are the engine's business: a task whose worker dies is run again by
Dask, and two attempts at one task that overlap write under temporary names
of their own and rename into place, the last complete one winning with the
same bytes. An interrupted run leaves the outputs done so far in place,
with their states, and the next run converts only what is left, as after
an interrupted figtool batch.

What the run itself keeps in OUT, in a folder .figconv-dask-RUN of its own
that it removes when it ends:
  run       every attempt at a task holds a shared flock(2) on it while it
            converts, and converts nothing once the name is gone; the
            holder unlinks it at the end of the run (also an interrupted or
            failed one) and takes the exclusive lock, which waits for every
            attempt still converting, before it gives OUT's lock up;
  N.rows    the rows of task N's figures, one line each as each is
            converted: an attempt after a worker's death takes the rows of
            the figures its predecessor converted and converts the rest, so
            a figure converted by any attempt counts as converted, once (but
            for one whose worker died between its output's rename into
            place and the write of its line: found up to date then).
            Attempts at one task take turns (an exclusive flock on it).
The folders of runs whose client was killed are cleared by the next run,
once their attempts have ended.
"""

import errno
import os
import re
import sys
import uuid

from . import tree as _tree

try:
    import fcntl
except ImportError:  # Windows: no flock(2)
    fcntl = None

__all__ = ["convert_tree", "summary_text"]

_RUN_PREFIX = ".figconv-dask-"
_RUN_NAME = re.compile(r"\A\.figconv-dask-[0-9a-f]{12}\Z")
_ROWS_NAME = re.compile(r"\A[0-9]+\.rows\Z")


def _local_path(location, what):
    """A local path for a path or a file:// URL. Other file systems are not
    served: the batch's guarantees rest on descriptors (no link followed,
    exclusive temporary files, renames within a folder, the lock), which
    the library has for local file systems only."""
    if isinstance(location, (bytes, os.PathLike)) or "://" not in location:
        return os.fspath(location)
    scheme = location.split("://", 1)[0]
    if scheme != "file":
        raise NotImplementedError(
            "figconv.dask: %s %r is on a %s file system; only local paths and file:// URLs "
            "are supported" % (what, location, scheme))
    import fsspec.core

    return fsspec.core.url_to_fs(location)[1]


def _write_all(descriptor, data):
    view = memoryview(data)
    while view:
        view = view[os.write(descriptor, view):]


def _converted_rows(journal):
    """The complete rows of a task's journal; a line cut short by a death
    in the middle of its write is cut off."""
    text = b""
    while True:
        block = os.read(journal, 1 << 20)
        if not block:
            break
        text += block
    end = text.rfind(b"\n") + 1
    if end != len(text):
        os.ftruncate(journal, end)
    os.lseek(journal, end, os.SEEK_SET)
    return text[:end].splitlines(keepends=True)


_FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


def _still_running(folder, token):
    """Whether the run's token is still its folder's "run": the holder
    unlinks it to end the run. Looked up by name as well, since NFS keeps
    a file unlinked while open under another name."""
    try:
        named = os.stat("run", dir_fd=folder, follow_symlinks=False)
    except FileNotFoundError:
        return False
    held = os.fstat(token)
    return held.st_nlink > 0 and (named.st_dev, named.st_ino) == (held.st_dev, held.st_ino)


def _convert_piece(piece, number, source, output, force, run):
    """Task number of the run whose folder in OUT is named run: the rows of
    the piece's figures, or None when the run is over (nothing converted
    then). The run's folder and its files are opened with no link
    followed."""
    try:
        folder = os.open(os.path.join(output, os.fsencode(run) if isinstance(output, bytes) else run),
                         _FOLDER_FLAGS)
    except FileNotFoundError:
        return None
    try:
        try:
            token = os.open("run", os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=folder)
        except FileNotFoundError:
            return None
        try:
            fcntl.flock(token, fcntl.LOCK_SH)
            if not _still_running(folder, token):
                return None
            journal = os.open("%d.rows" % number, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                              0o600, dir_fd=folder)
            try:
                fcntl.flock(journal, fcntl.LOCK_EX)
                rows = _converted_rows(journal)
                if piece.startswith(b"A\t"):
                    return _convert_archive(journal, rows, piece, source, output, force)
                for line in _tree.figures(piece.splitlines(keepends=True))[len(rows):]:
                    row = _tree.convert_piece(source, output, line, force)
                    _write_all(journal, row)
                    rows.append(row)
                return b"".join(rows)
            finally:
                os.close(journal)
        finally:
            os.close(token)
    finally:
        os.close(folder)


def _convert_archive(journal, rows, piece, source, output, force):
    """An archive's piece: the rows that an attempt before gave for the
    whole archive (they end with its b"A\\t" line), or, when none finished,
    the archive read again from its start, its members converted before
    found up to date."""
    if rows and rows[-1].startswith(b"A\t"):
        return b"".join(rows)
    os.ftruncate(journal, 0)
    os.lseek(journal, 0, os.SEEK_SET)
    converted = _tree.convert_piece(source, output, piece, force)
    _write_all(journal, converted)
    return converted


class _Run:
    """The folder of one run in OUT (see the module's text)."""

    def __init__(self, output):
        self.output = output
        self.name = _RUN_PREFIX + uuid.uuid4().hex[:12]
        self.token = None
        out = os.open(output, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            os.mkdir(self.name, 0o700, dir_fd=out)
            folder = os.open(self.name, _FOLDER_FLAGS, dir_fd=out)
            try:
                self.token = os.open("run", os.O_RDONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC,
                                     0o600, dir_fd=folder)
            finally:
                os.close(folder)
        finally:
            os.close(out)

    def end(self):
        """No attempt converts from now on: returns once none does. A second
        interrupt meanwhile gives the wait up (and OUT stays held until the
        process ends)."""
        if self.token is None:
            return
        out = os.open(self.output, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            _end_run(out, self.name, self.token)
        finally:
            os.close(out)
        self.token = None


def _end_run(out, name, token):
    """Ends the run whose folder in OUT (the descriptor out) is name: its
    token unlinked, its attempts waited for (token None: it has none left),
    the folder removed with its journals."""
    folder = os.open(name, _FOLDER_FLAGS, dir_fd=out)
    try:
        if token is not None:
            try:
                os.unlink("run", dir_fd=folder)
            except FileNotFoundError:
                pass  # unlinked by a wait that an interrupt cut short
            fcntl.flock(token, fcntl.LOCK_EX)
            os.close(token)
        for entry in os.listdir(folder):
            if _ROWS_NAME.match(entry):
                os.unlink(entry, dir_fd=folder)
    finally:
        os.close(folder)
    os.rmdir(name, dir_fd=out)


def _end_killed_runs(output):
    """The folders of runs whose client died: their attempts still running
    are waited for, then the folders go. Entries of other kinds at such
    names (a link, a file) are left alone."""
    out = os.open(output, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        for entry in os.listdir(out):
            if not _RUN_NAME.match(entry):
                continue
            try:
                folder = os.open(entry, _FOLDER_FLAGS, dir_fd=out)
            except OSError as error:
                if error.errno in (errno.ENOTDIR, errno.ELOOP):
                    continue
                raise
            try:
                token = os.open("run", os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=folder)
            except FileNotFoundError:
                token = None
            finally:
                os.close(folder)
            _end_run(out, entry, token)
    finally:
        os.close(out)


def _client_or_cluster(client):
    """The client given, the current one, or a new LocalCluster's (closed by
    the caller: the second value)."""
    if client is not None:
        return client, None
    import distributed

    try:
        return distributed.get_client(), None
    except ValueError:
        pass
    cluster = distributed.LocalCluster()
    return distributed.Client(cluster), cluster


def convert_tree(src, out, client=None, *, force=False, delete=False, archives=False,
                 batch_size=256, progress=False):
    """Converts the figures of the tree src into out on a Dask cluster, as
    figtool batch src out does (--force with force, --delete with delete,
    --archives with archives).

    src, out: local paths or file:// URLs; any other URL raises
    NotImplementedError before anything is done. src may be an LHA, ZIP or
    tar archive file (when figconv.HAS_ARCHIVES), as for figtool batch
    ARCHIVE OUT; with archives, the archives below a src folder are read
    too, each into a folder of out of its name. Each archive is one task of
    its own, which reads it once from its start to its end, so that no
    worker decompresses it from its start again. client: a
    distributed.Client; None uses the current client, or starts a
    LocalCluster for the run. batch_size: figures per task (of figures in
    folders). progress: show distributed.progress for the tasks (the
    dashboard shows them as "figconv-convert-...").

    Returns figtool batch's summary as a dict: "status" (figtool batch's
    exit status: 0, 3 when a figure was not read, or skipped for a reason
    that raises the status (a clash, say; a link or a special file does not:
    figtool(1)'s table of reasons), or a folder not listed, 4 when the run
    could not complete), "converted", "up_to_date",
    "kinds" (rows by kind), "gone", "removed", "unlisted",
    "problem_count", "problems" (the first ten), "manifest" (its path, None
    when it was not written) and "message". A figure that a task converted
    before its worker died counts as converted. Raises figconv.tree.TreeError
    when figtool batch would not start (OUT in use by another run, SRC
    missing, ...), with its status.

    Interrupted (KeyboardInterrupt), or when a task fails, the run writes no
    manifest and holds OUT until none of its tasks converts any more, then
    raises; what is converted stays, with its states, for the next run.
    An archive's task that is run again after its worker died reads the
    archive again: the members its predecessor converted are found up to
    date then.
    """
    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    if fcntl is None:
        raise NotImplementedError(
            "figconv.dask: this system has no flock(2), by which a run holds OUT until none "
            "of its tasks can write any more")
    source = _local_path(src, "src")
    output = _local_path(out, "out")
    hold = _tree.TreeHold(source, output)
    cluster = None
    run = None
    futures = []
    try:
        _end_killed_runs(output)
        listing = hold.list(delete, archives)
        pieces = _tree.pieces(listing, batch_size)
        results = []
        if pieces:
            client, cluster = _client_or_cluster(client)
            run = _Run(output)
            keys = ["figconv-convert-%s-%d" % (run.name[len(_RUN_PREFIX):], number)
                    for number in range(len(pieces))]
            futures = client.map(_convert_piece, pieces, range(len(pieces)), source=source,
                                 output=output, force=force, run=run.name, key=keys)
            if progress:
                import distributed

                distributed.progress(futures)
            results = client.gather(futures)
            run.end()
        summary = hold.finish(_tree.rows_of(listing, results))
    except BaseException:
        # Interrupted, or a task failed for good: no manifest; what is
        # converted stays, with its states, for the next run. OUT stays
        # held until no attempt converts any more.
        if futures:
            client.cancel(futures)
        if run is not None:
            run.end()
        hold.release()
        raise
    finally:
        if cluster is not None:
            client.close()
            cluster.close()
    return summary


def summary_text(summary):
    """The summary as figtool batch words it, for a person."""
    kinds = summary["kinds"]
    text = "figconv.dask: %d converted, %d up to date; %s" % (
        summary["converted"], summary["up_to_date"],
        ", ".join("%d %s" % (kinds[name], name) for name in _tree.KINDS))
    if summary["removed"]:
        text += "; %d outputs of figures no longer in SRC removed" % summary["removed"]
    if summary["gone"]:
        text += "; %d outputs of figures no longer in SRC (delete=True removes them)" % summary["gone"]
    text += "\n"
    if summary["problem_count"]:
        text += "figconv.dask: figures with problems: " + " ".join(summary["problems"])
        if summary["problem_count"] > len(summary["problems"]):
            text += " ... (%d in all)" % summary["problem_count"]
        if summary["manifest"]:
            text += "; every one in " + summary["manifest"]
        text += "\n"
    if summary["message"]:
        text += "figconv.dask: " + summary["message"] + "\n"
    return text


if __name__ == "__main__":  # python3 -m figconv.dask SRC OUT
    if len(sys.argv) != 3:
        sys.exit("usage: python3 -m figconv.dask SRC OUT")
    result = convert_tree(sys.argv[1], sys.argv[2])
    sys.stderr.write(summary_text(result))
    sys.exit(result["status"])
