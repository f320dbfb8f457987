# Cross build for 32-bit x86 Linux with Debian's cross compiler; tests run
# under QEMU's user-mode emulation with the cross libraries as its root (the
# host need not have the 32-bit loader).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FIGCONV_TARGET_TRIPLE i686-linux-gnu)
set(CMAKE_C_COMPILER ${FIGCONV_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FIGCONV_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${FIGCONV_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically: under QEMU's user-mode emulation of 32-bit x86 (7.2), a
# dynamically linked program that calls fork() never gets its child past the
# C library's fork, and the end-to-end tests start the program that way.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# 64-bit file offsets and inode numbers: without them readdir() fails with
# EOVERFLOW on file systems whose directory offsets or inode numbers do not
# fit in 32 bits, and names could no longer be matched without regard to case.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

find_program(FIGCONV_QEMU NAMES qemu-i386 qemu-i386-static
  DOC "QEMU user-mode emulator that runs the test programs")
if(FIGCONV_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FIGCONV_QEMU} -L /usr/${FIGCONV_TARGET_TRIPLE})
endif()
