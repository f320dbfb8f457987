# Shared by the project's scripts: makes sure the tools to build and test are
# there, installing them with apt-get when run as root on a Debian or Ubuntu
# machine, and otherwise naming the packages to install.
#
# ensure_packages COMMAND-OR-FILE:PACKAGE ...
#   Each pair names something to look for (a command on PATH, or an absolute
#   path to a file) and the Debian package that brings it.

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

# The tools every build needs.
ensure_build_tools() {
  ensure_packages cmake:cmake c++:g++ make:make /usr/include/gtest/gtest.h:libgtest-dev \
    /usr/include/gmock/gmock.h:libgmock-dev
}

# Configures (once) and builds the preset's tree.
build_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$(nproc 2>/dev/null || echo 2)"
}
