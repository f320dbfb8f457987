"""Builds the shared library with CMake for "pip install ." and puts it into
the package beside the module, which loads it from there (see
python/figconv/_library.py). The rest of the metadata is in pyproject.toml."""

import os
import re
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as listing:
        return re.search(r"project\(figconv VERSION ([0-9.]+)", listing.read()).group(1)


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        build = os.path.join(HERE, "build", "python-package")
        subprocess.run(["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DFIGCONV_BUILD_TESTS=OFF", "-DFIGCONV_BUILD_FIGTOOL=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "figconv_shared", "--parallel",
                        os.environ.get("FIGCONV_BUILD_JOBS", "8")], check=True)
        library = os.path.realpath(os.path.join(build, "libfigconv.so.1"))
        target = os.path.join(self.build_lib, "figconv", "libfigconv.so.1")
        shutil.copyfile(library, target)


class BinaryDistribution(Distribution):
    # The wheel holds a library built for this machine.
    def has_ext_modules(self):
        return True


setup(version=project_version(), cmdclass={"build_py": BuildWithLibrary},
      distclass=BinaryDistribution)
