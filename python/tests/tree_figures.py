"""Trees of generated figures for the tree tests and the Dask benchmark, and
the comparison of two output trees.

make_tree(folder, count) writes count figures from the samples below
folder, spread over subfolders of 250, each with its first record's reals
moved by its number, so that no two streams are alike; every 40th figure is
cut in half (a run-time error or a damaged figure, as the cut falls), every
97th is too short for a header, and the root also holds what is listed
without a conversion: a link to a figure, and a name with a blank."""

import os
import pathlib
import struct

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
HEADER = 400  # the two header blocks, then the records
PER_FOLDER = 250


def samples():
    """The bytes of the shipped sample figures, plan.fgz and site.fgz."""
    return [(SOURCE_DIR / "examples" / name).read_bytes() for name in ("plan.fgz", "site.fgz")]


def moved_figure(sources, index, step):
    """Figure number index: a sample in turn, the four reals of its first
    record each moved by index * step, and by its own place among them."""
    data = bytearray(sources[index % len(sources)])
    for field in range(4):
        at = HEADER + 4 * field
        (value,) = struct.unpack_from("<f", data, at)
        struct.pack_into("<f", data, at, value + index * step + field)
    return data


def make_tree(folder, count):
    folder = pathlib.Path(folder)
    figures = samples()
    for index in range(count):
        data = moved_figure(figures, index, 0.5)
        if index % 40 == 39:
            data = data[: len(data) // 2]
        elif index % 97 == 96:
            data = data[:60]
        below = folder / ("part%02d" % (index // PER_FOLDER))
        below.mkdir(parents=True, exist_ok=True)
        (below / ("f%05d.fgz" % index)).write_bytes(bytes(data))
    (folder / "with blank.fgz").write_bytes(figures[0])
    os.symlink("part00/f00000.fgz", folder / "link.fgz")
    return folder


def tree_files(folder):
    """Every file below folder but the lock, by its path: its bytes."""
    folder = pathlib.Path(folder)
    files = {}
    for path in sorted(folder.rglob("*")):
        relative = path.relative_to(folder).as_posix()
        if relative == ".figtool-batch.lock":
            continue
        files[relative] = None if path.is_dir() else comparable(path)
    return files


def comparable(path):
    """A file's bytes; of a folder's state file of batch, each entry without
    what only one OUT has (the output's inode and time, when the entry was
    written, the line's check)."""
    data = path.read_bytes()
    if path.name != ".figtool-batch.state":
        return data
    lines = data.split(b"\n")
    return b"\n".join([lines[0]] + [b"\t".join(line.split(b"\t")[:14]) for line in lines[1:]])


def differences(expected, actual):
    """The paths at which two trees (tree_files) differ."""
    first, second = tree_files(expected), tree_files(actual)
    return sorted(path for path in first.keys() | second.keys() if first.get(path, 0) != second.get(path, 0))
