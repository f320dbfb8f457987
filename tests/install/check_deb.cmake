# The Debian package: built with CPack from the build tree, it has the
# control fields a package needs, lintian (where installed) finds no error
# and no warning in it, and unpacked into a scratch root it holds the
# program, the compressed manual pages and changelog and the copyright file,
# and the program converts the sample.
# With the library (-DLIBRARY=ON -DLIBDIR=lib/...), the packages libfigconv1
# (with its linker-cache trigger and shlibs file) and libfigconv-dev, and with
# the Python module (-DPYTHONDIR=lib/python3/dist-packages) python3-figconv, each lintian-clean and
# holding its files.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DCPACK=... -DVERSION=...
#         [-DCONFIG=...] [-DLIBRARY=ON -DLIBDIR=... [-DPYTHONDIR=...]] [-DARCHIVES=ON]
#         -P check_deb.cmake
# Built with archives (-DARCHIVES=ON), the programs' package and the library's
# depend on libarchive.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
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

# The packages: the programs, and with the library the shared library, its
# development files and the Python module; each with its section, the words
# its long description starts with and the files it must hold.
set(expected figconv)
set(section_figconv graphics)
set(text_figconv "figconv reads a binary figure file")
if(LIBRARY)
  list(APPEND expected libfigconv1 libfigconv-dev)
  set(section_libfigconv1 libs)
  set(section_libfigconv-dev libdevel)
  set(text_libfigconv1 "libfigconv converts binary figure files")
  set(text_libfigconv-dev "${text_libfigconv1}")
  if(PYTHONDIR)
    list(APPEND expected python3-figconv)
    set(section_python3-figconv python)
    set(text_python3-figconv "${text_libfigconv1}")
  endif()
endif()
list(LENGTH expected expectedCount)
list(LENGTH packages count)
if(NOT count EQUAL expectedCount)
  message(FATAL_ERROR "expected the packages ${expected}, CPack made: ${packages}")
endif()

foreach(package IN LISTS packages)
  # The control fields.
  foreach(field Package Version Maintainer Section Priority Architecture Depends Description)
    execute_process(COMMAND "${dpkgDeb}" --field "${package}" ${field}
      RESULT_VARIABLE status OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR value STREQUAL "")
      message(FATAL_ERROR "${package} has no ${field} field")
    endif()
    set(control_${field} "${value}")
  endforeach()
  set(name "${control_Package}")
  if(NOT name IN_LIST expected OR NOT control_Version STREQUAL "${VERSION}")
    message(FATAL_ERROR "package ${name} ${control_Version}, not one of ${expected} ${VERSION}")
  endif()
  set(package_${name} "${package}")
  if(NOT control_Maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "the Maintainer field is not a name and an address: ${control_Maintainer}")
  endif()
  if(NOT control_Section STREQUAL "${section_${name}}")
    message(FATAL_ERROR "${name}: Section: ${control_Section}")
  endif()
  set(depends_${name} "${control_Depends}")
  # A synopsis line of its own, then an extended description.
  string(FIND "${control_Description}" "\n" lineEnd)
  string(SUBSTRING "${control_Description}" 0 ${lineEnd} synopsis)
  string(FIND "${control_Description}" "\n ${synopsis}" repeated)
  if(NOT control_Description MATCHES "^[a-z][^\n]+\n .*${text_${name}}" OR NOT repeated EQUAL -1)
    message(FATAL_ERROR "${name}: the Description has no synopsis and long description:\n${control_Description}")
  endif()
endforeach()
if(NOT depends_figconv MATCHES "(^|, )libc6( |,|$)")
  message(FATAL_ERROR "Depends does not name the C library: ${depends_figconv}")
endif()
# figtool, and the library, read archives with libarchive when built so.
if(ARCHIVES AND NOT depends_figconv MATCHES "(^|, )libarchive13( |,|$)")
  message(FATAL_ERROR "Depends does not name libarchive: ${depends_figconv}")
endif()
if(LIBRARY AND ARCHIVES AND NOT depends_libfigconv1 MATCHES "(^|, )libarchive13( |,|$)")
  message(FATAL_ERROR "libfigconv1 Depends does not name libarchive: ${depends_libfigconv1}")
endif()
if(LIBRARY)
  if(NOT depends_libfigconv1 MATCHES "(^|, )libc6( |,|$)"
     OR NOT depends_libfigconv1 MATCHES "(^|, )libstdc\\+\\+6( |,|$)")
    message(FATAL_ERROR "libfigconv1 Depends: ${depends_libfigconv1}")
  endif()
  if(NOT depends_libfigconv-dev STREQUAL "libfigconv1 (= ${VERSION})")
    message(FATAL_ERROR "libfigconv-dev Depends: ${depends_libfigconv-dev}")
  endif()
  if(PYTHONDIR AND NOT depends_python3-figconv MATCHES "^libfigconv1 \\(>= ${VERSION}\\), python3$")
    message(FATAL_ERROR "python3-figconv Depends: ${depends_python3-figconv}")
  endif()
  # figconv.dask needs Dask's distributed (and, through it, fsspec); the
  # module itself does not.
  if(PYTHONDIR)
    execute_process(COMMAND "${dpkgDeb}" --field "${package_python3-figconv}" Suggests
      RESULT_VARIABLE status OUTPUT_VARIABLE suggests OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT suggests STREQUAL "python3-distributed")
      message(FATAL_ERROR "python3-figconv Suggests: ${suggests} (${status})")
    endif()
  endif()
  # The linker cache is brought up to date by its trigger, and the library
  # names its package for the programs built against it.
  set(control "${SCRATCH}/control")
  figconv_fresh_directory("${control}")
  figconv_run("${dpkgDeb}" --control "${package_libfigconv1}" "${control}")
  figconv_require_files("${control}/triggers" "${control}/shlibs")
  file(READ "${control}/triggers" triggers)
  file(READ "${control}/shlibs" shlibs)
  if(NOT triggers MATCHES "activate-noawait ldconfig"
     OR NOT shlibs MATCHES "^libfigconv 1 libfigconv1 \\(>= ${VERSION}\\)\n$"
     OR EXISTS "${control}/postinst" OR EXISTS "${control}/postrm")
    message(FATAL_ERROR "libfigconv1's control files: triggers \"${triggers}\", shlibs \"${shlibs}\"")
  endif()
endif()

# Debian's own checks of a package. Informational tags are no failure.
find_program(lintian lintian)
if(lintian)
  execute_process(COMMAND "${lintian}" --fail-on error,warning --tag-display-limit 0 ${packages}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian finds fault with the package (status ${status}):\n${output}${errors}")
  endif()
else()
  message("lintian is not installed: the package is not linted")
endif()

# The contents, all packages unpacked into one root.
set(root "${SCRATCH}/root")
foreach(package IN LISTS packages)
  figconv_run("${dpkgDeb}" -x "${package}" "${root}")
endforeach()
set(program "${root}/usr/bin/figconv")
figconv_require_files("${program}")
foreach(name IN LISTS expected)
  figconv_require_files("${root}/usr/share/doc/${name}/copyright"
    "${root}/usr/share/doc/${name}/changelog.gz")
endforeach()
figconv_check_installed_documents("${root}/usr" "${SOURCE_DIR}" "${VERSION}" "${SCRATCH}")
figconv_check_plan_conversion("${program}" "${SOURCE_DIR}/examples/plan.fgz" "${SCRATCH}/work")
if(LIBRARY)
  figconv_check_installed_library("${root}/usr" "${LIBDIR}" "${PYTHONDIR}")
endif()
