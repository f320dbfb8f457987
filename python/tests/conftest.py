"""What the module's tests share: the built program, and every figure that
the samples, the tests and the fuzzers' seeds describe, whole and cut in
half, in one folder. ctest sets the environment (python/CMakeLists.txt)."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("FIGCONV_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


def _required(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.skip("%s is not set: run the tests through ctest" % variable)
    return value


@pytest.fixture(scope="session")
def program():
    return _required("FIGCONV_PROGRAM")


@pytest.fixture(scope="session")
def figures(tmp_path_factory):
    """The folder of figures and their stems."""
    writer = _required("FIGCONV_SEED_CORPUS")
    work = tmp_path_factory.mktemp("figures")
    sources = [str(p) for p in sorted(SOURCE_DIR.glob("examples/*.fig"))]
    for pattern in ("src/*/*_test.cpp", "tests/*.hpp", "tests/e2e/*_test.cpp",
                    "tests/robustness/*_test.cpp"):
        sources += [str(p) for p in sorted(SOURCE_DIR.glob(pattern))]
    subprocess.run([writer, str(work / "corpus")] + sources, check=True,
                   stdout=subprocess.DEVNULL)
    folder = work / "figures"
    folder.mkdir()
    stems = []
    for path in sorted(SOURCE_DIR.glob("examples/*.fgz")) + sorted((work / "corpus" / "figures").glob("*.fgz")):
        shutil.copyfile(path, folder / path.name)
        data = path.read_bytes()
        (folder / (path.stem + "_cut.fgz")).write_bytes(data[: len(data) // 2])
        stems += [path.stem, path.stem + "_cut"]
    return folder, sorted(stems)


@pytest.fixture(scope="session")
def run_program(program):
    """figconv ARGS in a folder, its standard output on a file: (stream, status)."""

    def run(folder, *arguments):
        with tempfile.TemporaryFile() as output:
            status = subprocess.run([program, *arguments], cwd=folder, stdout=output,
                                    stderr=subprocess.DEVNULL).returncode
            output.seek(0)
            return output.read(), status

    return run
