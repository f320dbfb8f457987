"""figconv.dask.convert_tree on a LocalCluster of four worker processes gives
the tree that figtool batch gives, byte for byte (outputs, states,
manifest; the lock file aside): on a clean run, with a worker killed in the
middle of a task, resumed after the client was interrupted, and with
file:// URLs."""

import os
import pathlib
import signal
import subprocess
import sys
import time

import distributed
import pytest

import figconv.dask
import figconv.tree
import tree_figures

FIGURES = 3000


@pytest.fixture(scope="module")
def figtool():
    value = os.environ.get("FIGCONV_FIGTOOL")
    if not value:
        pytest.skip("FIGCONV_FIGTOOL is not set: run the tests through ctest")
    return value


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       dashboard_address=":0", silence_logs=40)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()


@pytest.fixture(scope="module")
def archive(tmp_path_factory, figtool):
    """SRC, and the OUT of figtool batch SRC OUT with its exit status."""
    work = tmp_path_factory.mktemp("archive")
    source = tree_figures.make_tree(work / "src", FIGURES)
    reference = work / "reference"
    status = subprocess.run([figtool, "batch", "-q", str(source), str(reference)]).returncode
    return source, reference, status


def manifest_kinds(out):
    lines = (pathlib.Path(out) / "manifest.tsv").read_text(encoding="utf-8", errors="replace").splitlines()[1:]
    kinds = {kind: 0 for kind in figconv.tree.KINDS}
    for line in lines:
        kinds[line.split("\t")[3]] += 1
    return kinds


def wait_for_idle(client):
    """Until the scheduler holds no task (of a client that went away)."""
    deadline = time.monotonic() + 60
    while client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)) > 0:
        assert time.monotonic() < deadline, "tasks of a gone client still run"
        time.sleep(0.05)


def test_the_tree_is_figtool_batchs(client, archive, tmp_path):
    source, reference, status = archive
    out = tmp_path / "out"
    summary = figconv.dask.convert_tree(source, out, client, batch_size=100)
    assert tree_figures.differences(reference, out) == []
    assert summary["status"] == status == 0  # the link is skipped, a note
    kinds = manifest_kinds(out)
    assert summary["kinds"] == kinds
    assert kinds["damaged"] > 0 and kinds["runtime_error"] > 0 and kinds["skipped"] == 1
    assert summary["converted"] == FIGURES + 1 and summary["up_to_date"] == 0
    assert summary["manifest"] == os.path.join(str(out), "manifest.tsv")
    assert "link.fgz" not in summary["problems"]  # a note, not a problem
    # A second run finds everything up to date and leaves the tree as it was.
    again = figconv.dask.convert_tree(source, out, client)
    assert again["converted"] == 0 and again["up_to_date"] == FIGURES + 1
    assert tree_figures.differences(reference, out) == []


def _die_in_a_task(marker):
    """Put into the workers: the first task to start (of all the workers')
    converts half its piece, leaves a temporary file as a write cut short
    would, and kills its worker; the nanny starts a new one."""
    original = figconv.dask._convert_piece

    def dying(piece, source, output, force):
        try:
            os.close(os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        except FileExistsError:
            return original(piece, source, output, force)
        lines = piece.splitlines(keepends=True)
        original(b"".join(lines[: len(lines) // 2]), source, output, force)
        folder = pathlib.Path(output) / "part00"
        folder.mkdir(exist_ok=True)
        (folder / (".figtool-%d-99.tmp" % os.getpid())).write_bytes(b"cut short")
        os.kill(os.getpid(), signal.SIGKILL)

    figconv.dask._convert_piece = dying


def test_a_worker_killed_in_a_task_changes_nothing(client, archive, tmp_path):
    source, reference, status = archive
    marker = str(tmp_path / "killed")
    client.run(_die_in_a_task, marker)
    try:
        summary = figconv.dask.convert_tree(source, tmp_path / "out", client, batch_size=100)
    finally:
        client.wait_for_workers(4, timeout=60)
    assert os.path.exists(marker), "no worker was killed"
    assert tree_figures.differences(reference, tmp_path / "out") == []
    assert summary["status"] == status


def _slow_tasks(seconds):
    """Put into the workers: each task sleeps after its conversion, so that a
    run lasts long enough to be interrupted."""
    import figconv.dask as module

    original = getattr(module, "_original_convert_piece", module._convert_piece)
    module._original_convert_piece = original

    def slow(piece, source, output, force):
        rows = original(piece, source, output, force)
        time.sleep(seconds)
        return rows

    module._convert_piece = slow if seconds else original


CLIENT = """
import sys, distributed, figconv.dask
with distributed.Client(sys.argv[1]) as client:
    figconv.dask.convert_tree(sys.argv[2], sys.argv[3], client, batch_size=50)
"""


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGKILL], ids=["SIGINT", "SIGKILL"])
def test_a_run_resumes_after_the_client_was_stopped(client, archive, tmp_path, stop):
    source, reference, status = archive
    out = tmp_path / "out"
    client.run(_slow_tasks, 0.05)
    try:
        runner = subprocess.Popen([sys.executable, "-c", CLIENT, client.scheduler.address,
                                   str(source), str(out)], stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while len(list(out.rglob("*.state"))) < 200:
            assert runner.poll() is None, "the run ended before it could be stopped"
            assert time.monotonic() < deadline
            time.sleep(0.02)
        runner.send_signal(stop)
        assert runner.wait(timeout=60) != 0
    finally:
        client.run(_slow_tasks, 0)
    wait_for_idle(client)
    assert not (out / "manifest.tsv").exists()
    summary = figconv.dask.convert_tree(source, out, client)
    assert tree_figures.differences(reference, out) == []
    assert summary["up_to_date"] >= 200 and summary["converted"] > 0
    assert summary["up_to_date"] + summary["converted"] == FIGURES + 1


def test_file_urls_are_local_paths(client, archive, tmp_path):
    source, reference, status = archive
    # No client given: the current one, the fixture's, converts.
    assert distributed.get_client() is client
    summary = figconv.dask.convert_tree(source.as_uri(), (tmp_path / "out").as_uri())
    assert tree_figures.differences(reference, tmp_path / "out") == []
    assert summary["status"] == status


def test_another_file_system_is_refused_before_anything_is_done(client, tmp_path):
    with pytest.raises(NotImplementedError, match="memory"):
        figconv.dask.convert_tree("memory://src", str(tmp_path / "out"), client)
    assert not (tmp_path / "out").exists()


def test_out_is_held_for_the_whole_run(client, archive, figtool, tmp_path):
    source, reference, status = archive
    out = tmp_path / "out"
    with figconv.tree.TreeHold(source, out):
        done = subprocess.run([figtool, "batch", str(source), str(out)], capture_output=True)
        assert done.returncode == 4
        assert b"is in use by another run (pid %d)" % os.getpid() in done.stderr
        with pytest.raises(figconv.tree.TreeError, match="in use by another run") as error:
            figconv.dask.convert_tree(source, out, client)
        assert error.value.status == 4
    assert figconv.dask.convert_tree(source, out, client)["status"] == status


@pytest.mark.parametrize("source, status, words", [("missing", 2, "does not exist"),
                                                   ("file.fgz", 2, "is not a directory")])
def test_a_source_that_is_no_folder_is_figtool_batchs_error(client, tmp_path, source, status,
                                                            words):
    (tmp_path / "file.fgz").write_bytes(b"")
    with pytest.raises(figconv.tree.TreeError, match=words) as error:
        figconv.dask.convert_tree(tmp_path / source, tmp_path / "out", client)
    assert error.value.status == status


@pytest.mark.parametrize("delete", [False, True], ids=["kept", "deleted"])
def test_figures_gone_from_src_are_counted_or_pruned_as_by_figtool_batch(
        client, figtool, tmp_path, delete):
    source = tree_figures.make_tree(tmp_path / "src", 600)
    figconv.dask.convert_tree(source, tmp_path / "out", client)
    subprocess.run([figtool, "batch", "-q", str(source), str(tmp_path / "reference")], check=False)
    for index in (3, 260, 599):
        (source / ("part%02d" % (index // 250)) / ("f%05d.fgz" % index)).unlink()
    arguments = ["--delete"] if delete else []
    subprocess.run([figtool, "batch", "-q", *arguments, str(source), str(tmp_path / "reference")])
    summary = figconv.dask.convert_tree(source, tmp_path / "out", client, delete=delete)
    assert tree_figures.differences(tmp_path / "reference", tmp_path / "out") == []
    assert (summary["removed"], summary["gone"]) == ((3, 0) if delete else (0, 3))
    assert summary["up_to_date"] == 598 and summary["converted"] == 0
