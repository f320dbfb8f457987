"""Every sample and every figure that the tests and the seeds describe,
whole and cut in half, gives through the module the bytes and the status
that figconv gives."""

import figconv


def test_every_figure_from_its_bytes_its_file_and_a_run(figures, run_program):
    folder, stems = figures
    assert len(stems) > 100
    differences = []
    for stem in stems:
        expected = run_program(folder, stem)
        path = folder / (stem + ".fgz")
        for how, result in (("bytes", figconv.convert(path.read_bytes(), stem)),
                            ("file", figconv.convert_file(path)),
                            ("run", figconv.run(stem, cwd=folder))):
            if (result.stream, result.status) != expected:
                differences.append("%s by %s: status %d, figconv %d" % (stem, how, result.status, expected[1]))
            if result.end != ("normal" if expected[1] == 0 else "runtime_error"):
                differences.append("%s by %s ends %s" % (stem, how, result.end))
            if (result.error is None) != (expected[1] == 0):
                differences.append("%s by %s: error %r" % (stem, how, result.error))
    assert differences == []
    assert any(run_program(folder, stem)[1] != 0 for stem in stems if stem.endswith("_cut"))


def test_no_argument_and_a_missing_figure(figures, run_program):
    folder, _ = figures
    assert (figconv.run("", cwd=folder).stream, 0) == run_program(folder)
    missing = figconv.run("missing", cwd=folder)
    assert (missing.stream, missing.status) == run_program(folder, "missing")


def test_the_report_predicts_what_figconv_writes(figures, run_program):
    folder, stems = figures
    differences = []
    for stem in stems[::3]:
        stream, status = run_program(folder, stem)
        for argument, reading in ((stem, "name"), (stem + ".fgz", "file"),
                                  (folder / (stem + ".fgz"), "file")):
            report = figconv.info(argument, cwd=folder)
            got = (report["reading"], report["status"], report["stream_bytes"])
            if got != (reading, status, len(stream)):
                differences.append("%s: %r, figconv %r" % (argument, got, (reading, status, len(stream))))
            if report["format_version"] != 2 or report["kind"] not in (
                    "ok", "damaged", "runtime_error", "not_read", "skipped"):
                differences.append("%s: %r %r" % (argument, report["format_version"], report["kind"]))
    assert differences == []
    missing = figconv.info("missing", cwd=folder)
    assert (missing["reading"], missing["kind"], missing["stream_bytes"]) == ("name", "not_read", 0)
