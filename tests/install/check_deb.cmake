# The Debian package: built with CPack from the build tree, it has the
# control fields a package needs, lintian (where installed) finds no error
# and no warning in it, and unpacked into a scratch root it holds the
# program, the compressed manual pages and changelog and the copyright file,
# and the program converts the sample.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DCPACK=... -DVERSION=...
#         [-DCONFIG=...] -P check_deb.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(BUILD_DIR SOURCE_DIR SCRATCH CPACK VERSION)

find_program(dpkgDeb dpkg-deb)
if(NOT dpkgDeb)
  figconv_skip("dpkg-deb is not installed")
  return()
endif()

figconv_fresh_directory("${SCRATCH}")
set(configOption)
if(CONFIG)
  set(configOption -C "${CONFIG}")
endif()
figconv_run("${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB
  -B "${SCRATCH}/packages" ${configOption})
file(GLOB packages "${SCRATCH}/packages/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, CPack made: ${packages}")
endif()

# The control fields.
foreach(field Package Version Maintainer Section Priority Architecture Depends Description)
  execute_process(COMMAND "${dpkgDeb}" --field "${packages}" ${field}
    RESULT_VARIABLE status OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR value STREQUAL "")
    message(FATAL_ERROR "the package has no ${field} field")
  endif()
  set(control_${field} "${value}")
endforeach()
if(NOT control_Package STREQUAL "figconv" OR NOT control_Version STREQUAL "${VERSION}")
  message(FATAL_ERROR "package ${control_Package} ${control_Version}, not figconv ${VERSION}")
endif()
if(NOT control_Maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "the Maintainer field is not a name and an address: ${control_Maintainer}")
endif()
if(NOT control_Section STREQUAL "graphics")
  message(FATAL_ERROR "Section: ${control_Section}")
endif()
if(NOT control_Depends MATCHES "(^|, )libc6( |,|$)")
  message(FATAL_ERROR "Depends does not name the C library: ${control_Depends}")
endif()
# A synopsis line, then an extended description.
if(NOT control_Description MATCHES "^[a-z][^\n]+\n .*figconv reads a binary figure file")
  message(FATAL_ERROR "the Description has no synopsis and long description:\n${control_Description}")
endif()

# Debian's own checks of a package. Informational tags are no failure.
find_program(lintian lintian)
if(lintian)
  execute_process(COMMAND "${lintian}" --fail-on error,warning --tag-display-limit 0 "${packages}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian finds fault with the package (status ${status}):\n${output}${errors}")
  endif()
else()
  message("lintian is not installed: the package is not linted")
endif()

# The contents.
set(root "${SCRATCH}/root")
figconv_run("${dpkgDeb}" -x "${packages}" "${root}")
set(program "${root}/usr/bin/figconv")
figconv_require_files("${program}")
figconv_check_installed_documents("${root}/usr" "${SOURCE_DIR}" "${VERSION}" "${SCRATCH}")
figconv_check_plan_conversion("${program}" "${SOURCE_DIR}/examples/plan.fgz" "${SCRATCH}/work")
