# The Windows ZIP and C programs built against it, for scripts/test-cross
# (sourced after setup_wine, with the native results of every case in
# $WORK/native).
#
#   check_windows_package   packs build/mingw64 into the ZIP as
#       scripts/package does, unpacks it elsewhere and checks its files
#       (tests/install/check_windows_package.cmake); builds
#       tests/install/consumer with MinGW-w64 against the unpacked ZIP by its
#       CMake package (find_package(figconv), so the package must find
#       itself where it was unpacked), and examples/convert.c by its
#       pkg-config file with the static library; then run.exe, figconv's
#       command line over the DLL of the ZIP's bin/ (found on Wine's PATH),
#       must give the native program's bytes and exit status on every case
#       that compare_target runs, and the other programs the sample's
#       stream. Returns 1 when anything differs.

check_windows_package() {
  local package=$WORK/windows-package consumer zip unpacked version flags=()
  local toolchain=$ROOT/cmake/toolchains/x86_64-w64-mingw32.cmake
  local objdump=x86_64-w64-mingw32-objdump compiler=x86_64-w64-mingw32-gcc-posix
  rm -rf "$package"
  mkdir -p "$package/unpacked"
  if ! cpack --config "$ROOT/build/mingw64/CPackConfig.cmake" -G ZIP -B "$package/zip" \
    >"$package/cpack.log" 2>&1; then
    cat "$package/cpack.log"
    echo "FAILED mingw64: cpack could not make the ZIP"
    return 1
  fi
  zip=$(find "$package/zip" -maxdepth 1 -name '*.zip' | head -n 1)
  (cd "$package/unpacked" && cmake -E tar xf "$zip")
  unpacked=$(find "$package/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  echo "mingw64: $(basename "$zip"), libfigconv-1.dll $(stat -c %s "$unpacked/bin/libfigconv-1.dll") bytes"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$ROOT/build/mingw64/CMakeCache.txt")
  if ! cmake -DROOT="$unpacked" -DOBJDUMP="$(command -v "$objdump")" -DVERSION="$version" \
    -P "$ROOT/tests/install/check_windows_package.cmake"; then
    echo "FAILED mingw64: the ZIP's files"
    return 1
  fi

  consumer=$package/consumer
  # pkg-config --static: the static library and FIGCONV_STATIC.
  read -ra flags <<<"$(PKG_CONFIG_PATH=$unpacked/lib/pkgconfig pkg-config --static --cflags --libs figconv)"
  if ! { cmake -S "$ROOT/tests/install/consumer" -B "$consumer" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -Dfigconv_DIR="$unpacked/lib/cmake/figconv" -DEXAMPLE="$ROOT/examples/convert.c" &&
      cmake --build "$consumer" &&
      "$compiler" -std=c99 -Wall -Wextra -pedantic -Werror -static "$ROOT/examples/convert.c" \
        "${flags[@]}" -o "$consumer/convert_pkg_config.exe"; } >"$consumer.log" 2>&1; then
    cat "$consumer.log"
    echo "FAILED mingw64: the programs against the unpacked ZIP could not be built"
    return 1
  fi

  local differences=0 program expected output
  expected=$(cd "$ROOT/examples" && "$NATIVE_PROGRAM" plan | md5sum)
  # The DLL is found on the path, as an installed one is; the programs
  # linked statically need none.
  export WINEPATH
  WINEPATH=$(target_path mingw64 "$unpacked/bin")
  for program in convert convert_static convert_pkg_config; do
    output=$(cd "$ROOT/examples" && "$WINE_LOADER" "$consumer/$program.exe" plan.fgz | md5sum)
    if [[ $output != "$expected" ]]; then
      echo "DIFFERENCE mingw64 $program.exe plan.fgz: not the native stream"
      differences=$((differences + 1))
    fi
  done
  for program in convert_static convert_pkg_config; do
    if "$objdump" -p "$consumer/$program.exe" | grep -q 'DLL Name: libfigconv'; then
      echo "DIFFERENCE mingw64 $program.exe: not linked with the static library"
      differences=$((differences + 1))
    fi
  done
  compare_target mingw64-library "$WINE_LOADER" "$consumer/run.exe" ||
    differences=$((differences + 1))
  unset WINEPATH
  [[ $differences -eq 0 ]]
}
