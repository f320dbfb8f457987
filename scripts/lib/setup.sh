# Shared by the project's scripts: makes sure the tools to build and test are
# there, installing them with apt-get when run as root on a Debian or Ubuntu
# machine, and otherwise naming the packages to install.
#
# ensure_packages COMMAND-OR-FILE:PACKAGE ...
#   Each pair names something to look for (a command on PATH, or an absolute
#   path to a file) and the Debian package that brings it. Everything that is
#   missing is named, or installed, at once.

ensure_packages() {
  local missing=() pair what package
  for pair in "$@"; do
    what=${pair%%:*}
    package=${pair#*:}
    if [[ $what == /* ]]; then
      [[ -e $what ]] || missing+=("$package")
    else
      command -v "$what" >/dev/null 2>&1 || missing+=("$package")
    fi
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  else
    echo "Please install these packages first: ${missing[*]}" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

# What building the program needs.
BuildPackages=(cmake:cmake c++:g++ make:make)

# What the whole test suite needs besides: GoogleTest; groff and mandoc, which
# lint the manual pages; dpkg-dev and file, which work out the Debian
# package's dependencies; gzip for its manual pages; lintian, which checks the
# package; CLI11 and nlohmann-json for the companion program figtool,
# libarchive for the archives that figtool and the library read;
# Debian's Python 3 with pytest, setuptools, wheel and venv for the Python
# module's tests and its pip installation, and pkg-config for the library's consumer
# test; Dask (distributed, dask, fsspec) for the tests of figconv.dask; clang,
# which compiles figconv.h for MSVC's target.
TestPackages=(/usr/include/gtest/gtest.h:libgtest-dev /usr/include/gmock/gmock.h:libgmock-dev
  groff:groff-base mandoc:mandoc dpkg-shlibdeps:dpkg-dev file:file gzip:gzip lintian:lintian
  /usr/include/CLI/CLI.hpp:libcli11-dev /usr/include/nlohmann/json.hpp:nlohmann-json3-dev
  /usr/include/archive.h:libarchive-dev
  /usr/bin/python3:python3 /usr/lib/python3/dist-packages/pytest/__init__.py:python3-pytest
  /usr/lib/python3/dist-packages/setuptools/__init__.py:python3-setuptools
  /usr/lib/python3/dist-packages/wheel/__init__.py:python3-wheel
  /usr/share/doc/python3-venv:python3-venv pkg-config:pkgconf
  /usr/lib/python3/dist-packages/distributed/__init__.py:python3-distributed
  /usr/lib/python3/dist-packages/dask/__init__.py:python3-dask
  /usr/lib/python3/dist-packages/fsspec/__init__.py:python3-fsspec clang:clang)

# Everything the build and the whole test suite need, in one go.
ensure_build_tools() {
  ensure_packages "${BuildPackages[@]}" "${TestPackages[@]}"
}

# Configures (once) and builds the preset's tree.
build_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$(nproc 2>/dev/null || echo 2)"
}
