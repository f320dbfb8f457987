"""The module's names and rules: what it takes, what it gives back, and how
it fails."""

import concurrent.futures
import ctypes
import errno
import os
import subprocess
import sys
import threading
import time

import pytest

import figconv
from figconv import _library
from conftest import SOURCE_DIR

PLAN = (SOURCE_DIR / "examples" / "plan.fgz").read_bytes()
SITE = (SOURCE_DIR / "examples" / "site.fgz").read_bytes()


def first_line(result):
    return result.stream.split(b"\n", 1)[0] + b"\n"


def test_the_module_says_whether_the_library_reads_archives():
    # The build says whether it was configured with libarchive.
    assert figconv.HAS_ARCHIVES is (os.environ["FIGCONV_HAS_ARCHIVES"] == "1")


def test_the_version_is_the_librarys_and_the_projects(program):
    version = subprocess.run([program, "--version"], stdout=subprocess.PIPE, check=True).stdout
    assert version == b"figconv " + figconv.__version__.encode() + b"\n"


def test_a_result_has_stream_status_end_and_error():
    result = figconv.convert(PLAN, "plan")
    assert isinstance(result.stream, bytes)
    assert (result.status, result.end, result.error) == (0, "normal", None)
    cut = figconv.convert(PLAN[:450], "cut")
    assert (cut.status, cut.end, cut.error) == (100, "runtime_error", 100)
    assert cut.stream == b"Runtime error 100 at 0000:0000.\r\n"
    assert "runtime_error" in repr(cut)


@pytest.mark.parametrize("name, line", [
    ("plan", b"#plan.fgz\r\n"),
    (b"plan", b"#plan.fgz\r\n"),
    ("", b"#.fgz\r\n"),
    ("pl\u00e4n", "#pl\u00e4n.fgz\r\n".encode("utf-8")),
    (b"\x82\xa0", b"#\x82\xa0.fgz\r\n"),
], ids=["str", "bytes", "empty", "utf-8", "shift-jis-bytes"])
def test_the_name_is_shown_with_fgz_appended(name, line):
    assert first_line(figconv.convert(PLAN, name)) == line


@pytest.mark.parametrize("call", [
    lambda name: figconv.convert(PLAN, name),
    lambda name: figconv.info_data(PLAN, name),
], ids=["convert", "info_data"])
def test_a_name_figconv_could_not_show_raises(call):
    longest = call("n" * 251)
    assert longest is not None
    for name in ("n" * 252, b"\x82\xa0" * 126, "n" * 4000):
        with pytest.raises(ValueError, match="at most 251 before"):
            call(name)


def test_a_file_whose_name_figconv_could_not_show_raises(tmp_path):
    (tmp_path / ("n" * 251)).write_bytes(PLAN)
    (tmp_path / ("n" * 252)).write_bytes(PLAN)
    assert first_line(figconv.convert_file(tmp_path / ("n" * 251))) == b"#" + b"n" * 251 + b".fgz\r\n"
    with pytest.raises(ValueError, match="the name is 252 bytes long"):
        figconv.convert_file(tmp_path / ("n" * 252))


def test_a_run_on_a_name_too_long_is_the_programs(tmp_path, run_program):
    (tmp_path / ("n" * 251 + ".fgz")).write_bytes(PLAN)
    for name in ("n" * 251, "n" * 252):
        result = figconv.run(name, cwd=tmp_path)
        assert (result.stream, result.status) == run_program(tmp_path, name)
    assert figconv.run("n" * 252, cwd=tmp_path).stream == b""


@pytest.mark.parametrize("data", [PLAN, PLAN[:450], PLAN[:60], b"", SITE + b"left over"],
                         ids=["whole", "cut-short", "no-header", "empty", "bytes-left-over"])
def test_info_data_reports_as_info_on_a_file_of_those_bytes(tmp_path, data):
    (tmp_path / "plan.fgz").write_bytes(data)
    report = figconv.info_data(data, "plan")
    assert report == figconv.info("plan.fgz", cwd=tmp_path)
    assert report["stream_bytes"] == len(figconv.convert(data, "plan").stream)
    assert figconv.info_data(bytearray(data), b"plan") == report


@pytest.mark.parametrize("data", [bytearray(PLAN), memoryview(PLAN)], ids=["bytearray", "memoryview"])
def test_any_bytes_like_figure_converts_as_bytes(data):
    assert figconv.convert(data, "plan") == figconv.convert(PLAN, "plan")


@pytest.mark.parametrize("call, error", [
    (lambda: figconv.convert("not bytes", "plan"), TypeError),
    (lambda: figconv.convert(PLAN, 3), TypeError),
    (lambda: figconv.convert(PLAN, "a\0b"), ValueError),
    (lambda: figconv.convert_file(3.5), TypeError),
    (lambda: figconv.convert_file("a\0b.fgz"), ValueError),
    (lambda: figconv.run(None), TypeError),
    (lambda: figconv.info_data("not bytes", "plan"), TypeError),
    (lambda: figconv.info_data(PLAN, "a\0b"), ValueError),
], ids=["data-str", "name-int", "name-nul", "path-float", "path-nul", "line-none",
        "info-data-str", "info-name-nul"])
def test_wrong_arguments_raise(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("file, line", [
    ("plan.fgz", b"#plan.fgz\r\n"),
    ("Plan.FGZ", b"#Plan.fgz\r\n"),
    ("plan", b"#plan.fgz\r\n"),
    ("a.fgz.fgz", b"#a.fgz.fgz\r\n"),
], ids=["lower", "upper", "no-ending", "double-ending"])
def test_a_file_shows_its_name_less_the_fgz_ending(tmp_path, file, line):
    (tmp_path / file).write_bytes(PLAN)
    assert first_line(figconv.convert_file(tmp_path / file)) == line
    assert first_line(figconv.convert_file(os.fsencode(tmp_path / file))) == line


def test_a_file_that_cannot_be_opened_raises_oserror(tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        figconv.convert_file(tmp_path / "absent.fgz")
    assert missing.value.errno == errno.ENOENT
    assert missing.value.filename == str(tmp_path / "absent.fgz")
    (tmp_path / "folder.fgz").mkdir()
    with pytest.raises(IsADirectoryError):
        figconv.convert_file(tmp_path / "folder.fgz")
    os.mkfifo(tmp_path / "pipe.fgz")
    with pytest.raises(OSError) as pipe:
        figconv.convert_file(tmp_path / "pipe.fgz")
    assert pipe.value.errno == errno.EINVAL
    if os.geteuid() != 0:
        (tmp_path / "locked.fgz").write_bytes(PLAN)
        (tmp_path / "locked.fgz").chmod(0)
        with pytest.raises(PermissionError):
            figconv.convert_file(tmp_path / "locked.fgz")


def test_a_run_is_figconv_in_that_folder(tmp_path, run_program, monkeypatch):
    examples = SOURCE_DIR / "examples"
    monkeypatch.chdir(SOURCE_DIR)
    result = figconv.run(b"plan", cwd="examples")
    assert (result.stream, result.status) == run_program(examples, "plan")
    assert figconv.run("  plan  site", cwd=examples) == result
    (tmp_path / "ZUKEI_12").mkdir()
    (tmp_path / "ZUKEI_12" / "SITE.FGZ").write_bytes(SITE)
    assert figconv.run("site", cwd=tmp_path).stream == figconv.convert(SITE, "site").stream
    nothing = figconv.run("absent", cwd=tmp_path)
    assert (nothing.stream, nothing.status, nothing.end) == (b"", 0, "normal")
    assert figconv.run(b"", cwd=tmp_path).end == "no_argument"
    assert figconv.run(" \t", cwd=tmp_path).end == "no_argument"


def test_a_run_without_a_folder_starts_in_the_current_one(tmp_path, monkeypatch):
    (tmp_path / "plan.fgz").write_bytes(PLAN)
    monkeypatch.chdir(tmp_path)
    assert figconv.run("plan").stream == figconv.convert(PLAN, "plan").stream


def test_a_run_in_a_folder_that_is_not_there_raises(tmp_path):
    with pytest.raises(FileNotFoundError):
        figconv.run("plan", cwd=tmp_path / "absent")
    (tmp_path / "file").write_bytes(b"")
    with pytest.raises(NotADirectoryError):
        figconv.run("plan", cwd=tmp_path / "file")


def test_threads_convert_side_by_side(figures):
    folder, stems = figures
    jobs = [(stem, (folder / (stem + ".fgz")).read_bytes()) for stem in stems]
    expected = {stem: figconv.convert(data, stem) for stem, data in jobs}
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda job: (job[0], figconv.convert(job[1], job[0])), jobs * 4))
    assert [stem for stem, result in results if result != expected[stem]] == []


def test_the_example_script_prints_the_stream_and_exits_with_the_status(run_program):
    examples = SOURCE_DIR / "examples"
    done = subprocess.run([sys.executable, str(examples / "convert.py"), str(examples / "plan.fgz")],
                          stdout=subprocess.PIPE)
    assert (done.stdout, done.returncode) == run_program(examples, "plan")


# Lines enough for a conversion of about 2 ms.
BIG_FIGURE_LINES = 28000


@pytest.fixture(scope="module")
def big_figure(tmp_path_factory):
    """A figure of BIG_FIGURE_LINES lines, built from its description."""
    builder = os.environ.get("FIGCONV_FIGBUILD")
    if not builder:
        pytest.skip("FIGCONV_FIGBUILD is not set: run the tests through ctest")
    folder = tmp_path_factory.mktemp("big")
    lines = ['countline "%d,0,0,0,"' % BIG_FIGURE_LINES]
    lines += ["line x1=%d.25 y1=%d x2=%d.5 y2=%d lt=%d lc=%d ly=%d"
              % (k % 97, k % 89, k % 83, k % 79, k % 7, k % 13, k % 31)
              for k in range(BIG_FIGURE_LINES)]
    (folder / "big.fig").write_text("\n".join(lines) + "\n")
    subprocess.run([builder, str(folder / "big.fig"), str(folder / "big.fgz")], check=True)
    return (folder / "big.fgz").read_bytes()


def calls_with_ticks(convert, calls=20):
    """How many of the calls of convert() a ticker thread ticked during: a
    tick needs the GIL. The ticker sleeps between its ticks, letting the GIL
    go, and the switch interval is long for the while: a call that holds
    the GIL is then not made to give it up by the ticker's waiting."""
    count = 0
    stop = False

    def ticker():
        nonlocal count
        while not stop:
            count += 1
            time.sleep(0.0001)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.1)
    thread = threading.Thread(target=ticker)
    thread.start()
    ticked = 0
    try:
        for _ in range(calls):
            before = count
            convert()
            ticked += count != before
    finally:
        stop = True
        thread.join()
        sys.setswitchinterval(interval)
    return ticked


def test_the_gil_is_released_while_a_figure_is_converted(big_figure):
    result = figconv.convert(big_figure, "big")
    assert (result.status, result.end) == (0, "normal")
    assert result.stream.count(b"\r\nz2\r\n") == BIG_FIGURE_LINES
    # Held against the same library loaded so that every call holds the GIL:
    # there (almost) no tick gets through.
    holding = ctypes.PyDLL(figconv._lib._name)
    holding.figconv_create.restype = ctypes.c_void_p
    holding.figconv_free.argtypes = [ctypes.c_void_p]
    holding.figconv_convert.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                        ctypes.c_char_p, ctypes.POINTER(_library.Result)]
    converter = holding.figconv_create()
    outcome = _library.Result()
    try:
        assert calls_with_ticks(lambda: holding.figconv_convert(
            converter, big_figure, len(big_figure), b"big", ctypes.byref(outcome))) < 10
    finally:
        holding.figconv_free(converter)
    # The module lets the other thread run during at least half the calls,
    # asked three times at most (a busy machine, such as one running the
    # rest of the suite beside this test, may keep that thread off for a
    # while; a module that holds the GIL never gets there).
    convert = lambda: figconv.convert(big_figure, "big")  # noqa: E731
    tries = [calls_with_ticks(convert)]
    while tries[-1] < 10 and len(tries) < 3:
        tries.append(calls_with_ticks(convert))
    assert tries[-1] >= 10, tries


def structure_layouts():
    """The layout of the header's structs, as the compiler gives it."""
    program = os.environ.get("FIGCONV_STRUCT_LAYOUT")
    if not program:
        pytest.skip("FIGCONV_STRUCT_LAYOUT is not set: run the tests through ctest")
    text = subprocess.run([program], stdout=subprocess.PIPE, check=True, text=True).stdout
    return {name: tuple(int(number) for number in numbers)
            for name, *numbers in (line.split() for line in text.splitlines())}


def test_the_ctypes_structures_are_laid_out_as_the_headers():
    structures = {"figconv_result": _library.Result, "figconv_tree_summary": _library.TreeSummary}
    layouts = {}
    for name, structure in structures.items():
        layouts[name] = (ctypes.sizeof(structure),)
        for member, _ in structure._fields_:
            field = getattr(structure, member)
            layouts["%s.%s" % (name, member)] = (field.offset, field.size)
    assert layouts == structure_layouts()
