# Cross build for 64-bit Windows with MinGW-w64 (the compiler variant with
# POSIX threads). The C++ runtime is linked statically, so figconv.exe runs
# on its own, without any DLL beside it. Tests run under Wine, in a private
# prefix inside the build directory.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FIGCONV_TARGET_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FIGCONV_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FIGCONV_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FIGCONV_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FIGCONV_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The 64-bit loader directly: the "wine" front end looks for the 32-bit one
# first and talks about it on standard error.
find_program(FIGCONV_WINE_LOADER NAMES wine64 wine
  HINTS /usr/lib/wine /usr/lib64/wine /usr/libexec/wine
  DOC "Wine loader that runs the 64-bit test programs")
if(FIGCONV_WINE_LOADER)
  # No display, no debug channels, no debugger on a crash (it would write
  # onto standard output), no Mono or Gecko installer when the prefix is
  # created.
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEDEBUG=-all
    WINEDLLOVERRIDES=winedbg.exe,mscoree,mshtml,winemenubuilder.exe=d
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
    ${FIGCONV_WINE_LOADER})
endif()
