#!/usr/bin/python3
"""The Python module against a process per figure.

    bench/python_module.py --figconv PROGRAM [--figures N] [--rounds R] [--work DIR]

Generates N small figures (default 2,000) from the samples, each with its own
coordinates, and converts them all from Python twice over: with
figconv.convert_file, and with subprocess.run([figconv, NAME]) started in
their folder, the stream read from a pipe. Both must give the same bytes and
statuses. The rounds alternate, and the median of each side is compared:
the module must be at least 30 times as fast. The module is the one on
PYTHONPATH, over the library FIGCONV_LIBRARY names, if set.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import figconv

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python" / "tests"))
import tree_figures  # noqa: E402

TARGET = 30.0


def generate(folder, count, samples):
    """Writes count figures, each a sample whose first record's reals are
    moved by its number, and returns their names."""
    names = []
    for index in range(count):
        data = tree_figures.moved_figure(samples, index, 0.25)
        name = "f%04d" % index
        (folder / (name + ".fgz")).write_bytes(bytes(data))
        names.append(name)
    return names


def with_module(folder, names):
    return [(r.stream, r.status) for r in
            (figconv.convert_file(folder / (name + ".fgz")) for name in names)]


def with_processes(folder, names, program):
    results = []
    for name in names:
        done = subprocess.run([program, name], cwd=folder, stdout=subprocess.PIPE)
        results.append((done.stdout, done.returncode))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--figconv", required=True)
    parser.add_argument("--figures", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work")
    options = parser.parse_args()
    # The figures' folder is the processes' current one.
    options.figconv = os.path.abspath(options.figconv)
    samples = tree_figures.samples()

    with tempfile.TemporaryDirectory(dir=options.work) as work:
        folder = pathlib.Path(work)
        names = generate(folder, options.figures, samples)
        expected = with_module(folder, names)
        if with_processes(folder, names, options.figconv) != expected:
            sys.exit("python_module: the module and figconv disagree")
        module_times, process_times = [], []
        for _ in range(options.rounds):
            start = time.perf_counter()
            with_module(folder, names)
            module_times.append(time.perf_counter() - start)
            start = time.perf_counter()
            with_processes(folder, names, options.figconv)
            process_times.append(time.perf_counter() - start)
    module, process = statistics.median(module_times), statistics.median(process_times)
    ratio = process / module
    print("python module     %d figures: module %.3f s, subprocess.run per figure %.3f s"
          % (options.figures, module, process))
    print("  ratio %.1fx (target: at least %.0fx) %s" % (ratio, TARGET, "ok" if ratio >= TARGET else "MISSED"))
    return 0 if ratio >= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
