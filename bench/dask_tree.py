#!/usr/bin/python3
"""figtool batch --jobs 4 against figconv.dask.convert_tree on 4 single-thread workers.

    bench/dask_tree.py --figtool PROGRAM [--figures N] [--rounds R] [--work DIR]

Generates a tree of N figures (default 12,000; python/tests/tree_figures.py)
and converts it into a fresh OUT with convert_tree on a LocalCluster of 4
worker processes of one thread each, started beforehand, and with
figtool batch --jobs 4, in R pairs (default 5) whose order alternates.
Both sides run on the same 4 processors: this process, and so the workers
and figtool, is bound to 4 of the processors it may use. The trees must be
the same. convert_tree's time is that of the call in this process (the
interpreter and the cluster are up already), figtool's that of the whole
process. Target: batch takes at most the time of convert_tree, the median
of the pairs' ratios.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WORKERS = 4
TARGET = 1.0  # at most, batch / convert_tree


def bind_processors():
    """Binds this process to WORKERS of its processors; their numbers, or
    None when it has fewer."""
    available = sorted(os.sched_getaffinity(0))
    if len(available) < WORKERS:
        return None
    chosen = set(available[:WORKERS])
    os.sched_setaffinity(0, chosen)
    return sorted(chosen)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--figtool", required=True)
    parser.add_argument("--figures", type=int, default=12000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work")
    options = parser.parse_args()

    print()
    processors = bind_processors()
    if processors is None:
        print("dask: n/a (fewer than %d processors)" % WORKERS)
        return 0
    # Imported once bound, so that no thread of theirs starts elsewhere.
    import distributed

    import figconv.dask

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python" / "tests"))
    import tree_figures

    filesystem = subprocess.run(["df", "--output=fstype", options.work or "."],
                                capture_output=True, text=True).stdout.split()[-1:]
    print("Dask: figtool batch --jobs %d against figconv.dask.convert_tree on a LocalCluster of %d"
          % (WORKERS, WORKERS))
    print("  single-thread worker processes, all on processors %s; %d figures"
          " (tree_figures.make_tree), file system %s; %d pairs"
          % (",".join(map(str, processors)), options.figures, "".join(filesystem) or "?",
             options.rounds))

    def batch(source, out):
        start = time.perf_counter()
        subprocess.run([options.figtool, "batch", "-q", "--jobs", str(WORKERS), str(source),
                        str(out)])
        return time.perf_counter() - start

    with tempfile.TemporaryDirectory(dir=options.work) as work, \
            distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                     dashboard_address=":0", silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        work = pathlib.Path(work)
        source = tree_figures.make_tree(work / "src", options.figures)

        def dask(source, out):
            start = time.perf_counter()
            figconv.dask.convert_tree(source, out, client)
            return time.perf_counter() - start

        # One run of each, to warm the caches and the workers, and to compare.
        batch(source, work / "batch")
        dask(source, work / "dask")
        if tree_figures.differences(work / "batch", work / "dask"):
            sys.exit("dask_tree: convert_tree and figtool batch disagree")
        batch_times, dask_times = [], []
        for round in range(options.rounds):
            for folder in ("batch", "dask"):
                shutil.rmtree(work / folder)
            if round % 2 == 0:
                batch_times.append(batch(source, work / "batch"))
                dask_times.append(dask(source, work / "dask"))
            else:
                dask_times.append(dask(source, work / "dask"))
                batch_times.append(batch(source, work / "batch"))
    ratios = [b / d for b, d in zip(batch_times, dask_times)]
    ratio = statistics.median(ratios)
    verdict = "ok" if ratio <= TARGET else "MISSED"
    print("  batch %.1f ms (min %.1f ms)   convert_tree %.1f ms (min %.1f ms)   batch / dask %.2fx"
          "   min-max %.2fx-%.2fx   target <= %.2fx  %s"
          % (statistics.median(batch_times) * 1e3, min(batch_times) * 1e3,
             statistics.median(dask_times) * 1e3, min(dask_times) * 1e3, ratio, min(ratios),
             max(ratios), TARGET, verdict))
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
