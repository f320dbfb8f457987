#!/usr/bin/python3
"""figconv.dask.convert_tree against figtool batch.

    bench/dask_tree.py --figtool PROGRAM [--figures N] [--rounds R] [--work DIR]

Generates a tree of N figures (default 12,000; python/tests/tree_figures.py)
and converts it into a fresh OUT, alternately, with convert_tree on a
LocalCluster of 4 worker processes started beforehand and with
figtool batch --jobs 4. The trees must be the same; the median of each side
is compared: convert_tree must take at most 1.5 times figtool batch's time.
"""

import argparse
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import distributed

import figconv.dask

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python" / "tests"))
import tree_figures  # noqa: E402

TARGET = 1.5
WORKERS = 4


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--figtool", required=True)
    parser.add_argument("--figures", type=int, default=12000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(dir=options.work) as work, \
            distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                     dashboard_address=":0", silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        work = pathlib.Path(work)
        source = tree_figures.make_tree(work / "src", options.figures)
        # One run of each, to warm the caches and the workers, and to compare.
        subprocess.run([options.figtool, "batch", "-q", "--jobs", str(WORKERS), str(source),
                        str(work / "batch")])
        figconv.dask.convert_tree(source, work / "dask", client)
        if tree_figures.differences(work / "batch", work / "dask"):
            sys.exit("dask_tree: convert_tree and figtool batch disagree")
        dask_times, batch_times = [], []
        for _ in range(options.rounds):
            for folder in ("batch", "dask"):
                shutil.rmtree(work / folder)
            start = time.perf_counter()
            figconv.dask.convert_tree(source, work / "dask", client)
            dask_times.append(time.perf_counter() - start)
            start = time.perf_counter()
            subprocess.run([options.figtool, "batch", "-q", "--jobs", str(WORKERS), str(source),
                            str(work / "batch")])
            batch_times.append(time.perf_counter() - start)
    dask, batch = statistics.median(dask_times), statistics.median(batch_times)
    ratio = dask / batch
    print("dask convert_tree %d figures: 4-worker LocalCluster %.3f s, figtool batch --jobs 4 %.3f s"
          % (options.figures, dask, batch))
    print("  ratio %.2fx (target: at most %.1fx) %s" % (ratio, TARGET, "ok" if ratio <= TARGET else "MISSED"))
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
