"""Builds the shared library with CMake for "pip install ." and puts it into
the package beside the module, which loads it from there (see
python/figconv/_library.py). The rest of the metadata is in pyproject.toml.

Everything is built in a temporary folder outside the source tree (or below
FIGCONV_BUILD_DIR when set), and the wheel is tagged for any Python 3 on
this platform: the module is pure Python over the C library it bundles."""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
INTERPRETER_ADVICE = (
    "figconv: %s cannot build the module: %s. Use Debian's interpreter, whose packages "
    "serve it (/usr/bin/python3 -m venv --system-site-packages venv; "
    "apt-get install python3-setuptools python3-wheel python3-venv cmake g++), or install "
    "what is missing into this one (%s -m pip install setuptools wheel).")


def fail(missing):
    sys.exit(INTERPRETER_ADVICE % (sys.executable, missing, sys.executable))


try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:
    bdist_wheel = None
    if "bdist_wheel" in sys.argv or "dist_info" in sys.argv:
        fail("it has no 'wheel' package, which setuptools needs to make a wheel")


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as listing:
        return re.search(r"project\(figconv VERSION ([0-9.]+)", listing.read()).group(1)


def build_folder():
    base = os.environ.get("FIGCONV_BUILD_DIR")
    if base:
        os.makedirs(base, exist_ok=True)
        return base
    folder = tempfile.mkdtemp(prefix="figconv-build-")
    atexit.register(shutil.rmtree, folder, True)
    return folder


BUILD = build_folder()


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        cmake = shutil.which("cmake")
        if cmake is None:
            fail("cmake is not on PATH (Debian: cmake), and the library is built with it")
        build = os.path.join(BUILD, "library")
        subprocess.run([cmake, "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DFIGCONV_BUILD_TESTS=OFF", "-DFIGCONV_BUILD_FIGTOOL=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([cmake, "--build", build, "--target", "figconv_shared", "--parallel",
                        os.environ.get("FIGCONV_BUILD_JOBS", "8")], check=True)
        library = os.path.realpath(os.path.join(build, "libfigconv.so.1"))
        target = os.path.join(self.build_lib, "figconv", "libfigconv.so.1")
        shutil.copyfile(library, target)


class BinaryDistribution(Distribution):
    # The wheel holds a library built for this machine.
    def has_ext_modules(self):
        return True


commands = {"build_py": BuildWithLibrary}
if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        """py3-none-PLATFORM: any Python 3, this platform's library."""

        def get_tag(self):
            return ("py3", "none") + tuple(super().get_tag()[2:])

    commands["bdist_wheel"] = PlatformWheel

setup(version=project_version(), cmdclass=commands, distclass=BinaryDistribution,
      options={"build": {"build_base": os.path.join(BUILD, "setuptools")},
               "egg_info": {"egg_base": BUILD}})
