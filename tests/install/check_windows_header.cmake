# figconv.h as a Windows program includes it: compiled by clang for MSVC's
# target (x86_64-pc-windows-msvc) and, when it is installed, by MinGW-w64's
# GCC, as C and as C++, with every warning an error. Without FIGCONV_STATIC
# each function is declared __declspec(dllimport), with it plainly.
#   cmake -DSOURCE_DIR=... -DSCRATCH=... -P check_windows_header.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(SOURCE_DIR SCRATCH)

find_program(clang NAMES clang clang-16 clang-15 clang-14)
if(NOT clang)
  figconv_skip("clang is not installed")
  return()
endif()
find_program(mingw NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc)

figconv_fresh_directory("${SCRATCH}")
set(program "${SCRATCH}/uses_header.c")
file(WRITE "${program}" [[
#include "figconv/figconv.h"

int main(void) {
  figconv_converter* converter = figconv_create();
  figconv_result result;
  int code = figconv_convert(converter, "", 0, "empty", &result);
  figconv_free(converter);
  return code == FIGCONV_OK ? result.status : 1;
}
]])
set(warnings -Wall -Wextra -Wpedantic -Werror)
foreach(language c c++)
  if(language STREQUAL "c")
    set(standard -std=c99)
  else()
    set(standard -std=c++11)
  endif()
  foreach(linking dll static)
    set(definition)
    if(linking STREQUAL "static")
      set(definition -DFIGCONV_STATIC)
    endif()
    set(flags -x ${language} ${standard} ${warnings} ${definition} "-I${SOURCE_DIR}/include")
    figconv_run("${clang}" --target=x86_64-pc-windows-msvc -fsyntax-only ${flags} "${program}")
    if(mingw)
      figconv_run("${mingw}" -fsyntax-only ${flags} "${program}")
    endif()
    # What the declarations became.
    execute_process(
      COMMAND "${clang}" --target=x86_64-pc-windows-msvc -E -P ${flags} "${program}"
      RESULT_VARIABLE status OUTPUT_VARIABLE expanded ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "clang -E on figconv.h ended with ${status}: ${errors}")
    endif()
    string(REGEX MATCH "[^;\n]*figconv_create\\(void\\)" declaration "${expanded}")
    string(STRIP "${declaration}" declaration)
    if(linking STREQUAL "dll")
      set(expected "__declspec(dllimport) figconv_converter* figconv_create(void)")
    else()
      set(expected "figconv_converter* figconv_create(void)")
    endif()
    if(NOT declaration STREQUAL expected)
      message(FATAL_ERROR
        "${language}, ${linking}: figconv_create is declared \"${declaration}\", not \"${expected}\"")
    endif()
  endforeach()
endforeach()
if(NOT mingw)
  message(STATUS "MinGW-w64's GCC is not installed: figconv.h compiled by clang alone")
endif()
