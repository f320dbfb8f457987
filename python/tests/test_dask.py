"""figconv.dask.convert_tree on a LocalCluster of four worker processes gives
the tree that figtool batch gives (outputs and manifest byte for byte, the
states' entries but for what names the OUT's own files; the lock file aside): on a clean run, with a worker killed in the
middle of a task, resumed after the client was interrupted, and with
file:// URLs."""

import io
import os
import pathlib
import signal
import subprocess
import sys
import tarfile
import threading
import time
import zipfile

import distributed
import pytest

import figconv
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


def _first_to_start(marker):
    """Whether this is the first task (of all the workers') to get here: the
    one that makes the marker file."""
    try:
        os.close(os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
    except FileExistsError:
        return False
    return True


def _die_in_a_task(marker):
    """Put into the workers: the first task to start (of all the workers')
    converts half its piece, leaves a temporary file as a write cut short
    would, and kills its worker; the nanny starts a new one."""
    original = _original_task()

    def dying(piece, number, **arguments):
        if not _first_to_start(marker):
            return original(piece, number, **arguments)
        lines = piece.splitlines(keepends=True)
        original(b"".join(lines[: len(lines) // 2]), number, **arguments)
        folder = pathlib.Path(arguments["output"]) / "part00"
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
        client.run(_restore_tasks)
    assert os.path.exists(marker), "no worker was killed"
    assert tree_figures.differences(reference, tmp_path / "out") == []
    assert summary["status"] == status
    # What the killed worker converted counts as converted, once.
    assert (summary["converted"], summary["up_to_date"]) == (FIGURES + 1, 0)


def _original_task():
    """In a worker: the module's own task, however the tests replaced it."""
    module = figconv.dask
    if not hasattr(module, "_original_convert_piece"):
        module._original_convert_piece = module._convert_piece
    return module._original_convert_piece


def _restore_tasks():
    figconv.dask._convert_piece = _original_task()


def _slow_tasks(seconds):
    """Put into the workers: each task sleeps after its conversion, so that a
    run lasts long enough to be interrupted."""
    original = _original_task()

    def slow(*arguments, **keywords):
        rows = original(*arguments, **keywords)
        time.sleep(seconds)
        return rows

    figconv.dask._convert_piece = slow


def _marked_conversions(folder, seconds=0):
    """Put into the workers (None: taken out again): each conversion a task
    makes marks its start and its end in folder, the first one of each
    worker waiting a while before it converts."""
    module = figconv.tree
    if not hasattr(module, "_original_convert_piece"):
        module._original_convert_piece = module.convert_piece
    original = module._original_convert_piece
    if folder is None:
        module.convert_piece = original
        return
    calls = []

    def marked(*arguments, **keywords):
        name = "%d-%d" % (os.getpid(), len(calls))
        calls.append(name)
        (pathlib.Path(folder) / ("started-" + name)).write_bytes(b"")
        if len(calls) == 1:
            time.sleep(seconds)
        rows = original(*arguments, **keywords)
        (pathlib.Path(folder) / ("ended-" + name)).write_bytes(b"")
        return rows

    module.convert_piece = marked


def _failing_tasks():
    """Put into the workers: task 1 fails, the others convert."""
    original = _original_task()

    def failing(piece, number, **arguments):
        if number == 1:
            raise RuntimeError("piece 1 failed")
        return original(piece, number, **arguments)

    figconv.dask._convert_piece = failing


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
        while len(list(out.rglob("*.txt"))) < 200:
            assert runner.poll() is None, "the run ended before it could be stopped"
            assert time.monotonic() < deadline
            time.sleep(0.02)
        runner.send_signal(stop)
        assert runner.wait(timeout=60) != 0
    finally:
        client.run(_restore_tasks)
    wait_for_idle(client)
    assert not (out / "manifest.tsv").exists()
    summary = figconv.dask.convert_tree(source, out, client)
    assert tree_figures.differences(reference, out) == []
    assert summary["up_to_date"] >= 200 and summary["converted"] > 0
    assert summary["up_to_date"] + summary["converted"] == FIGURES + 1


def _interrupt_when(path):
    """SIGINT to this process (KeyboardInterrupt in the main thread) once
    path holds a file."""

    def wait():
        deadline = time.monotonic() + 60
        while not any(path.iterdir()) and time.monotonic() < deadline:
            time.sleep(0.005)
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=wait, daemon=True)
    thread.start()
    return thread


def test_an_interrupted_run_holds_out_until_no_task_writes(client, archive, figtool, tmp_path):
    source, reference, status = archive
    out, marks = tmp_path / "out", tmp_path / "marks"
    marks.mkdir()
    handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    client.run(_marked_conversions, str(marks), 0.3)
    try:
        interrupter = _interrupt_when(marks)
        with pytest.raises(KeyboardInterrupt):
            figconv.dask.convert_tree(source, out, client, batch_size=500)
        interrupter.join()
        # Every attempt that started has ended: none can write any more.
        started = {path.name[len("started-"):] for path in marks.glob("started-*")}
        ended = {path.name[len("ended-"):] for path in marks.glob("ended-*")}
        assert started and started == ended
    finally:
        signal.signal(signal.SIGINT, handler)
        client.run(_marked_conversions, None)
    assert not (out / "manifest.tsv").exists()
    done = subprocess.run([figtool, "batch", "-q", str(source), str(out)])
    assert done.returncode == status
    assert tree_figures.differences(reference, out) == []


def test_a_failed_task_releases_out(client, archive, figtool, tmp_path):
    source, reference, status = archive
    out = tmp_path / "out"
    client.run(_failing_tasks)
    try:
        with pytest.raises(RuntimeError, match="piece 1 failed"):
            figconv.dask.convert_tree(source, out, client, batch_size=500)
    finally:
        client.run(_restore_tasks)
    done = subprocess.run([figtool, "batch", "-q", str(source), str(out)])
    assert done.returncode == status
    assert tree_figures.differences(reference, out) == []


def test_a_link_at_a_run_folders_name_is_left_alone(client, tmp_path):
    source = tree_figures.make_tree(tmp_path / "src", 30)
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "run").write_bytes(b"kept")
    (outside / "0.rows").write_bytes(b"kept")
    out = tmp_path / "out"
    out.mkdir()
    os.symlink(outside, out / ".figconv-dask-0123456789ab")
    (out / ".figconv-dask-ba9876543210").write_bytes(b"a file")
    # Paths as bytes, too.
    summary = figconv.dask.convert_tree(os.fsencode(source), os.fsencode(out), client)
    assert summary["converted"] == 31
    assert sorted(path.name for path in outside.iterdir()) == ["0.rows", "run"]
    assert (outside / "run").read_bytes() == (outside / "0.rows").read_bytes() == b"kept"
    assert os.path.islink(out / ".figconv-dask-0123456789ab")
    assert sorted(path.name for path in out.glob(".figconv-dask-*")) == [
        ".figconv-dask-0123456789ab", ".figconv-dask-ba9876543210"]


def converted_flags(rows):
    """The "converted" column of each row."""
    return [row.split(b"\t")[6] for row in rows.splitlines()]


def test_an_attempt_takes_the_rows_its_predecessor_converted_and_none_after_the_end(tmp_path):
    source = tree_figures.make_tree(tmp_path / "src", 6)
    out = tmp_path / "out"
    with figconv.tree.TreeHold(source, out) as hold:
        figures = figconv.tree.figures(hold.list())
        piece = b"".join(figures)
        run = figconv.dask._Run(str(out))
        journal = out / run.name / "0.rows"

        def attempt(number=0):
            return figconv.dask._convert_piece(piece, number, str(source), str(out), False, run.name)

        # A predecessor that converted three figures and died in the middle
        # of the fourth row's write.
        first = figconv.dask._convert_piece(b"".join(figures[:3]), 0, str(source), str(out), False,
                                            run.name)
        with open(journal, "ab") as cut:
            cut.write(b"part of a row")
        rows = attempt()
        assert len(rows.splitlines()) == len(figures) and rows.startswith(first)
        assert converted_flags(rows) == [b"1"] * len(figures)
        assert journal.read_bytes() == rows
        # Its rows once more, with nothing converted again.
        assert attempt() == rows
        fresh = figconv.dask._convert_piece(piece, 1, str(source), str(out), False, run.name)
        assert converted_flags(fresh) == [b"0"] * len(figures)
        run.end()
        assert not (out / run.name).exists()
        assert attempt(2) is None


def test_file_urls_are_local_paths(client, archive, tmp_path):
    source, reference, status = archive
    # No client given: the current one, the fixture's, converts.
    assert distributed.get_client() is client
    summary = figconv.dask.convert_tree(source.as_uri(), (tmp_path / "out").as_uri())
    assert tree_figures.differences(reference, tmp_path / "out") == []
    assert summary["status"] == status


@pytest.mark.parametrize("src, out, scheme", [
    ("memory://src", None, "memory"),
    ("s3://bucket/src", None, "s3"),
    (None, "gcs://bucket/out", "gcs"),
], ids=["memory", "s3-no-s3fs", "out-gcs"])
def test_another_file_system_is_refused_before_anything_is_done(client, tmp_path, src, out, scheme):
    with pytest.raises(NotImplementedError, match="on a %s file system" % scheme):
        figconv.dask.convert_tree(src or str(tmp_path / "src"), out or str(tmp_path / "out"), client)
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("listing, converted, message", [
    ([b"F\t\ta.fgz\t\t0\n", b"R\trow\n"], [b"row1\nrow2\n"], "more rows than figures"),
    ([b"F\t\ta.fgz\t\t0\n"], [b"row1\n", b"row2\n"], "more rows than figures"),
    ([b"F\t\ta.fgz\t\t0\n", b"F\t\tb.fgz\t\t0\n"], [b"row1\n"], "fewer rows than figures"),
], ids=["one-piece", "two-pieces", "fewer"])
def test_rows_must_match_the_figures_of_the_listing(listing, converted, message):
    with pytest.raises(ValueError, match=message):
        figconv.tree.rows_of(listing, converted)


def test_rows_take_the_places_of_the_figures():
    listing = [b"R\tfirst\n", b"F\t\ta.fgz\t\t0\n", b"R\tmiddle\n", b"F\t\tb.fgz\t\t0\n"]
    assert figconv.tree.rows_of(listing, [b"a\n", b"", b"b\n"]) == b"first\na\nmiddle\nb\n"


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


# Archives: SRC an archive file, and archives below a folder (archives=True),
# against figtool batch over the same archives.

needs_archives = pytest.mark.skipif(not figconv.HAS_ARCHIVES,
                                    reason="the library was built without archives")

MEMBER_TIME = (2020, 1, 2, 3, 4, 6)


def archive_members(count, gone=()):
    """count figures in folders (every seventh cut in half), and what is
    refused: a name that leads out of OUT, a link. Less the names in gone."""
    figures = tree_figures.samples()
    members = []
    for index in range(count):
        data = bytes(tree_figures.moved_figure(figures, index, 0.25))
        if index % 7 == 6:
            data = data[: len(data) // 2]
        members.append(("%s/f%03d.fgz" % ("d" if index % 2 else "d/e", index), data))
    members += [("../outside.fgz", figures[0]), ("d/link.fgz", None)]
    return [(name, data) for name, data in members if name not in gone]


def write_archive(path, members):
    """A ZIP (Python's zipfile) or a .tar.gz (tarfile) of the members, a
    member without data being a link."""
    path = pathlib.Path(path)
    if path.suffix == ".zip":
        with zipfile.ZipFile(path, "w") as archive:
            for name, data in members:
                info = zipfile.ZipInfo(name, MEMBER_TIME)
                info.create_system = 3  # Unix: the mode below is read
                info.external_attr = (0o120777 if data is None else 0o100644) << 16
                archive.writestr(info, b"d/f001.fgz" if data is None else data)
        return path
    with tarfile.open(path, "w:gz") as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 1577934246
            if data is None:
                info.type = tarfile.SYMTYPE
                info.linkname = "f001.fgz"
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
    return path


def figtool_batch(figtool, *arguments):
    return subprocess.run([figtool, "batch", "-q", *map(str, arguments)],
                          stderr=subprocess.DEVNULL).returncode


@needs_archives
@pytest.mark.parametrize("name", ["a.zip", "a.tar.gz"])
def test_an_archive_as_src_is_figtool_batchs_tree(client, figtool, tmp_path, name):
    archive = write_archive(tmp_path / name, archive_members(12))
    out, reference = tmp_path / "out", tmp_path / "reference"
    status = figtool_batch(figtool, archive, reference)
    summary = figconv.dask.convert_tree(archive, out, client, batch_size=2)
    assert tree_figures.differences(reference, out) == []
    assert summary["status"] == status == 3  # the name that leads out of OUT
    assert summary["kinds"] == manifest_kinds(out)
    assert summary["kinds"]["skipped"] == 2 and summary["kinds"]["ok"] > 0
    assert (summary["converted"], summary["up_to_date"]) == (12, 0)
    assert not (tmp_path / "outside.txt").exists()
    # Again: nothing converted, the same tree.
    again = figconv.dask.convert_tree(archive, out, client)
    assert (again["converted"], again["up_to_date"]) == (0, 12)
    assert tree_figures.differences(reference, out) == []
    # A member gone: its output removed, as by figtool batch --delete.
    write_archive(archive, archive_members(12, gone={"d/f003.fgz"}))
    figtool_batch(figtool, "--delete", archive, reference)
    pruned = figconv.dask.convert_tree(archive, out, client, delete=True)
    assert tree_figures.differences(reference, out) == []
    assert (pruned["removed"], pruned["converted"], pruned["up_to_date"]) == (1, 0, 11)
    assert not (out / "d" / "f003.txt").exists()


@needs_archives
def test_with_archives_the_archives_below_a_folder_are_read_as_by_figtool_batch(
        client, figtool, tmp_path):
    source = tmp_path / "src"
    (source / "d").mkdir(parents=True)
    (source / "plan.fgz").write_bytes(tree_figures.samples()[0])
    write_archive(source / "d" / "a.zip", archive_members(5))
    write_archive(source / "b.tar.gz", archive_members(4))
    (source / "notes.zip").write_bytes(b"no archive\n")
    for archives in (True, False):
        out, reference = tmp_path / ("out-%s" % archives), tmp_path / ("reference-%s" % archives)
        status = figtool_batch(figtool, *(["--archives"] if archives else []), source, reference)
        summary = figconv.dask.convert_tree(source, out, client, archives=archives, batch_size=2)
        assert tree_figures.differences(reference, out) == []
        assert summary["status"] == status
        assert summary["converted"] == (1 + 5 + 4 if archives else 1)


def _die_after_an_archive(marker):
    """Put into the workers: the first task to start converts its archive
    whole but dies before it notes the rows; the nanny starts a new worker."""
    original = _original_task()

    def dying(piece, number, **arguments):
        if not _first_to_start(marker):
            return original(piece, number, **arguments)
        figconv.tree.convert_piece(arguments["source"], arguments["output"], piece)
        os.kill(os.getpid(), signal.SIGKILL)

    figconv.dask._convert_piece = dying


@needs_archives
def test_a_worker_killed_after_converting_an_archive_leaves_figtool_batchs_tree(
        client, figtool, tmp_path):
    archive = write_archive(tmp_path / "a.zip", archive_members(6))
    figtool_batch(figtool, archive, tmp_path / "reference")
    marker = str(tmp_path / "killed")
    client.run(_die_after_an_archive, marker)
    try:
        summary = figconv.dask.convert_tree(archive, tmp_path / "out", client)
    finally:
        client.wait_for_workers(4, timeout=60)
        client.run(_restore_tasks)
    assert os.path.exists(marker), "no worker was killed"
    assert tree_figures.differences(tmp_path / "reference", tmp_path / "out") == []
    # The next attempt read the archive again and found its figures done.
    assert (summary["converted"], summary["up_to_date"]) == (0, 6)


def test_each_archive_is_a_piece_of_its_own():
    figure = [b"F\t\t%d.fgz\t\t0\n" % number for number in range(4)]
    archive = [b"A\ta.zip\t0\n", b"A\tb/c.tar\t0\n"]
    listing = [figure[0], figure[1], archive[0], b"R\trow\n", figure[2], archive[1], figure[3]]
    assert figconv.tree.pieces(listing, 5) == [
        figure[0] + figure[1], archive[0], figure[2], archive[1], figure[3]]
    assert figconv.tree.pieces(listing, 1) == [
        figure[0], figure[1], archive[0], figure[2], archive[1], figure[3]]


def test_an_archives_rows_take_its_place_up_to_its_own_last_line():
    listing = [b"F\t\ta.fgz\t\t0\n", b"A\tz.zip\t0\n", b"R\tlast\n"]
    converted = [b"a\n", b"z/1\nz/2\nM\tz/\nA\t2\t0\t0\t0\t\n"]
    assert figconv.tree.rows_of(listing, converted) == (
        b"a\nz/1\nz/2\nM\tz/\nA\t2\t0\t0\t0\t\nlast\n")
    with pytest.raises(ValueError, match="fewer rows than figures"):
        figconv.tree.rows_of(listing, [b"a\n", b"z/1\n"])


def figure_flags(rows):
    """The "converted" column of the rows of an archive's figure members
    (its first four rows, the members of archive_members(4))."""
    return converted_flags(b"".join(rows.splitlines(keepends=True)[:4]))


@needs_archives
def test_an_archives_attempt_takes_a_finished_predecessors_rows_or_reads_it_again(tmp_path):
    archive = write_archive(tmp_path / "a.zip", archive_members(4))
    out = tmp_path / "out"
    with figconv.tree.TreeHold(archive, out) as hold:
        listing = hold.list()
        assert len(listing) == 1
        run = figconv.dask._Run(str(out))
        journal = out / run.name / "0.rows"

        def attempt(number=0):
            return figconv.dask._convert_piece(listing[0], number, str(archive), str(out), False,
                                               run.name)

        # A predecessor that died in the middle of writing what it gave.
        journal.write_bytes(b"part of a row\nand more")
        rows = attempt()
        assert figure_flags(rows) == [b"1"] * 4 and journal.read_bytes() == rows
        # Its rows once more, with nothing read again; a new attempt reads
        # the archive again and finds its figures up to date.
        assert attempt() == rows
        assert figure_flags(attempt(1)) == [b"0"] * 4
        run.end()
        summary = hold.finish(figconv.tree.rows_of(listing, [rows]))
    assert summary["converted"] == 4 and summary["manifest"]


def test_a_file_as_src_is_an_archive_or_figtool_batchs_refusal(figtool, tmp_path):
    # A file that is no archive, or in a library without archives any file.
    source = tmp_path / "notes.zip"
    if figconv.HAS_ARCHIVES:
        source.write_bytes(b"no archive\n")
    else:
        write_archive(source, archive_members(1))
    with pytest.raises(figconv.tree.TreeError) as error:
        figconv.tree.TreeHold(source, tmp_path / "out")
    assert error.value.status == 2
    words = subprocess.run([figtool, "batch", str(source), str(tmp_path / "reference")],
                           stderr=subprocess.PIPE).stderr.decode()
    assert words == "figtool batch: %s\n" % error.value
    if not figconv.HAS_ARCHIVES:
        assert "was built without archive support" in str(error.value)
    assert not (tmp_path / "out").exists()
