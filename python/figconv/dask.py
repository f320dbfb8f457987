"""Converting a tree of figures on a Dask cluster, with figtool batch's rules.

    import figconv.dask
    summary = figconv.dask.convert_tree("archive", "converted")

gives the tree that "figtool batch archive converted" gives (the outputs,
the state files and OUT/manifest.tsv, byte for byte), the figures converted
by the cluster's workers in tasks of batch_size figures. This process holds
OUT's lock (figtool batch's) for the whole run, lists the figures with the
batch's walk, and writes the manifest once from the rows the tasks return.
Every rule is the library's (figconv.tree), none is written again here.

Faults are the engine's business: a task whose worker dies is run again by
Dask, and two attempts at one task that overlap write under temporary names
of their own and rename into place, the last complete one winning with the
same bytes. An interrupted run leaves the outputs done so far in place,
with their states, and the next run converts only what is left, as after
an interrupted figtool batch.
"""

import os
import sys
import uuid

from . import tree as _tree

__all__ = ["convert_tree", "summary_text"]


def _local_path(location, what):
    """A local path for a path or a file:// URL. Other file systems are not
    served yet: the batch's guarantees rest on descriptors (no link
    followed, exclusive temporary files, renames within a folder, the
    lock), which the library has for local file systems only."""
    if isinstance(location, (bytes, os.PathLike)) or "://" not in location:
        return os.fspath(location)
    import fsspec.core

    file_system, path = fsspec.core.url_to_fs(location)
    protocols = file_system.protocol if isinstance(file_system.protocol, tuple) else (file_system.protocol,)
    if "file" not in protocols and "local" not in protocols:
        raise NotImplementedError(
            "figconv.dask: %s %r is on a %s file system; only local paths and file:// URLs "
            "are supported yet" % (what, location, protocols[0]))
    return path


def _convert_piece(piece, source, output, force):
    return _tree.convert_piece(source, output, piece, force)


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


def convert_tree(src, out, client=None, *, force=False, delete=False, batch_size=256,
                 progress=False):
    """Converts the figures of the tree src into out on a Dask cluster, as
    figtool batch src out does (--force with force, --delete with delete).

    src, out: local paths or file:// URLs. client: a distributed.Client;
    None uses the current client, or starts a LocalCluster for the run.
    batch_size: figures per task. progress: show distributed.progress for
    the tasks (the dashboard shows them as "figconv-convert-...").

    Returns figtool batch's summary as a dict: "status" (figtool batch's
    exit status: 0, 3 when a figure was not read or skipped or a folder not
    listed, 4 when the run could not complete), "converted", "up_to_date",
    "kinds" (rows by kind), "gone", "removed", "unlisted",
    "problem_count", "problems" (the first ten), "manifest" (its path, None
    when it was not written) and "message". Raises figconv.tree.TreeError
    when figtool batch would not start (OUT in use by another run, SRC
    missing, ...), with its status.
    """
    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    source = _local_path(src, "src")
    output = _local_path(out, "out")
    hold = _tree.TreeHold(source, output)
    cluster = None
    futures = []
    try:
        listing = hold.list(delete)
        figures = _tree.figures(listing)
        pieces = [b"".join(figures[at:at + batch_size]) for at in range(0, len(figures), batch_size)]
        results = []
        if pieces:
            client, cluster = _client_or_cluster(client)
            run = uuid.uuid4().hex[:12]
            keys = ["figconv-convert-%s-%d" % (run, number) for number in range(len(pieces))]
            futures = client.map(_convert_piece, pieces, source=source, output=output,
                                 force=force, key=keys)
            if progress:
                import distributed

                distributed.progress(futures)
            results = client.gather(futures)
        summary = hold.finish(_tree.rows_of(listing, results))
    except BaseException:
        # Interrupted (or a task failed for good): no manifest; what is
        # converted stays, with its states, for the next run.
        for future in futures:
            future.cancel()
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
