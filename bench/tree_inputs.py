#!/usr/bin/python3
"""The trees and archives of the tree benchmarks, written once.

    bench/tree_inputs.py small FOLDER COUNT
    bench/tree_inputs.py names FOLDER COUNT
    bench/tree_inputs.py deep FOLDER DEPTH
    bench/tree_inputs.py archives FOLDER ARCHIVE_STEM

small: COUNT figures in folders of 250 (python/tests/tree_figures.make_tree,
as the tree tests and the Dask benchmark make them), in FOLDER.
names: FOLDER/lower with COUNT figures named fNNNNN.fgz in one folder, and
FOLDER/upper with the same figures named fNNNNN.FGZ.
deep: DEPTH nested folders with 250-byte names below FOLDER, and one figure
(the sample plan.fgz) at the bottom; made by descriptor, as the paths pass
PATH_MAX long before the bottom.
archives: the tree in FOLDER packed as ARCHIVE_STEM.zip (deflated),
ARCHIVE_STEM.tar (plain) and ARCHIVE_STEM.tar.gz, members named by their
paths below FOLDER; links are stored as links.
"""

import os
import pathlib
import sys
import tarfile
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python" / "tests"))
import tree_figures  # noqa: E402

DEEP_NAME_BYTES = 250


def small(folder, count):
    tree_figures.make_tree(folder, count)


def names(folder, count):
    figures = tree_figures.samples()
    for kind, ending in (("lower", ".fgz"), ("upper", ".FGZ")):
        below = pathlib.Path(folder) / kind
        below.mkdir(parents=True, exist_ok=True)
        for index in range(count):
            data = tree_figures.moved_figure(figures, index, 0.5)
            (below / ("f%05d%s" % (index, ending))).write_bytes(bytes(data))


def deep(folder, depth):
    pathlib.Path(folder).mkdir(parents=True, exist_ok=True)
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(depth):
        name = ("%04d" % level).rjust(DEEP_NAME_BYTES, "d")
        os.mkdir(name, dir_fd=fd)
        below = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    figure = os.open("bottom.fgz", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd)
    os.write(figure, tree_figures.samples()[0])
    os.close(figure)
    os.close(fd)


def archives(folder, stem):
    folder = pathlib.Path(folder)
    members = sorted(folder.rglob("*"))
    with zipfile.ZipFile(stem + ".zip", "w", zipfile.ZIP_DEFLATED) as archive:
        for path in members:
            if path.is_file() and not path.is_symlink():
                archive.write(path, path.relative_to(folder).as_posix())
    for ending, mode in ((".tar", "w"), (".tar.gz", "w:gz")):
        with tarfile.open(stem + ending, mode, format=tarfile.PAX_FORMAT) as archive:
            for path in members:
                archive.add(path, path.relative_to(folder).as_posix(), recursive=False)


def main():
    what, folder, value = sys.argv[1:4]
    if what == "small":
        small(folder, int(value))
    elif what == "names":
        names(folder, int(value))
    elif what == "deep":
        deep(folder, int(value))
    elif what == "archives":
        archives(folder, value)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
