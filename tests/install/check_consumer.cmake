# The installed library serves a C program: examples/convert.c is built
# against a fresh "cmake --install" tree, found with find_package(figconv)
# (WAY=find_package: with figconv::figconv and with figconv::figconv_static)
# or with pkg-config (WAY=pkg_config: PKG_CONFIG_PATH at the prefix, and at
# run time LD_LIBRARY_PATH or a run path built in, as the README shows), and
# converts the sample as figconv does; a file that is not there is reported.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=... -DWAY=...
#         -DLIBDIR=... [-DCONFIG=...] -P check_consumer.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(BUILD_DIR SOURCE_DIR SCRATCH VERSION WAY LIBDIR)

figconv_install_fresh("${BUILD_DIR}" "${SCRATCH}" "${CONFIG}" prefix)
set(example "${SOURCE_DIR}/examples/convert.c")

if(WAY STREQUAL "find_package")
  # The consumer's build tree points at the library by its run path.
  figconv_run("${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/consumer" -B "${SCRATCH}/build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DEXAMPLE=${example}" -DCMAKE_BUILD_TYPE=Release)
  figconv_run("${CMAKE_COMMAND}" --build "${SCRATCH}/build")
  set(program "${SCRATCH}/build/convert")
  set(environment)
  # The static library too: a C program needs nothing else to link it.
  figconv_fresh_directory("${SCRATCH}/static")
  figconv_check_plan_stream("${SCRATCH}/static"
    "${SCRATCH}/build/convert_static" "${SOURCE_DIR}/examples/plan.fgz")
else()
  find_program(pkgConfig NAMES pkg-config pkgconf)
  find_program(compiler NAMES cc gcc clang)
  if(NOT pkgConfig OR NOT compiler)
    figconv_skip("pkg-config or a C compiler is not installed")
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND "${pkgConfig}" --modversion figconv
    RESULT_VARIABLE status OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config says figconv ${version} (${status}), not ${VERSION}")
  endif()
  execute_process(COMMAND "${pkgConfig}" --cflags --libs figconv
    RESULT_VARIABLE status OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT flags MATCHES "-lfigconv")
    message(FATAL_ERROR "pkg-config --cflags --libs figconv: ${flags} (${status})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(program "${SCRATCH}/convert")
  figconv_run("${compiler}" -std=c99 -Wall -Wextra -pedantic -Werror "${example}" ${flags}
    -o "${program}")
  set(environment "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}")
  # The run path built in instead: the program loads the library with no
  # variable set; without either it cannot.
  figconv_run("${compiler}" -std=c99 "${example}" ${flags} "-Wl,-rpath,${prefix}/${LIBDIR}"
    -o "${SCRATCH}/convert_rpath")
  figconv_fresh_directory("${SCRATCH}/rpath")
  figconv_check_plan_stream("${SCRATCH}/rpath" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
    "${SCRATCH}/convert_rpath" "${SOURCE_DIR}/examples/plan.fgz")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${program}"
      "${SOURCE_DIR}/examples/plan.fgz"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(status EQUAL 0 OR NOT errors MATCHES "libfigconv.so.1: cannot open shared object file")
    message(FATAL_ERROR "the program ran without the library's folder (${status}): ${errors}")
  endif()
endif()

# The sample's stream, and a file that is not there.
set(work "${SCRATCH}/work")
figconv_fresh_directory("${work}")
figconv_check_plan_stream("${work}" ${environment} "${program}" "${SOURCE_DIR}/examples/plan.fgz")
execute_process(COMMAND ${environment} "${program}" "${work}/absent.fgz"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL "2" OR NOT output STREQUAL "" OR NOT errors MATCHES "No such file")
  message(FATAL_ERROR "convert absent.fgz ended with ${status}: ${output}${errors}")
endif()
