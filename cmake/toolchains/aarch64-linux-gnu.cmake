# Cross build for 64-bit ARM Linux with Debian's cross compiler; tests run
# under QEMU's user-mode emulation with the cross libraries as its root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(FIGCONV_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${FIGCONV_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FIGCONV_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${FIGCONV_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(FIGCONV_QEMU NAMES qemu-aarch64 qemu-aarch64-static
  DOC "QEMU user-mode emulator that runs the test programs")
if(FIGCONV_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FIGCONV_QEMU} -L /usr/${FIGCONV_TARGET_TRIPLE})
endif()
