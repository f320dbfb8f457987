# cmake --install into a scratch prefix puts the program, the manual and the
# documents where they belong, and the installed program converts the sample.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=... [-DCONFIG=...]
#         [-DWINDOWS=ON [-DOBJDUMP=...]] [-DEXECUTABLE_SUFFIX=.exe] [-DEMULATOR=...]
#         [-DLIBRARY=ON -DLIBDIR=... [-DPYTHONDIR=... -DPYTHON=...]] [-DARCHIVES=ON]
#         -P check_install.cmake
# With the library, its files are checked too (on Windows those of the
# DLL, and what it exports and imports, by OBJDUMP), and with the Python module
# the interpreter PYTHON imports the installed module from the prefix and
# converts the sample with it.
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(BUILD_DIR SOURCE_DIR SCRATCH VERSION)

figconv_install_fresh("${BUILD_DIR}" "${SCRATCH}" "${CONFIG}" prefix)

if(WINDOWS)
  set(program "${prefix}/bin/figconv${EXECUTABLE_SUFFIX}")
  figconv_require_files("${program}" "${prefix}/doc/file-format.md" "${prefix}/doc/stream.md"
    "${prefix}/LICENSE.txt")
  foreach(name figconv figtool)
    if(EXISTS "${BUILD_DIR}/${name}.txt")
      figconv_require_files("${prefix}/${name}.txt")
    endif()
  endforeach()
  if(EXISTS "${BUILD_DIR}/figtool${EXECUTABLE_SUFFIX}")
    figconv_require_files("${prefix}/bin/figtool${EXECUTABLE_SUFFIX}")
  endif()
  if(EXISTS "${BUILD_DIR}/libfigconv-1.dll")
    figconv_check_windows_library("${prefix}" "${OBJDUMP}" "${VERSION}")
  endif()
else()
  set(program "${prefix}/bin/figconv${EXECUTABLE_SUFFIX}")
  figconv_require_files("${program}"
    "${prefix}/share/doc/figconv/file-format.md" "${prefix}/share/doc/figconv/stream.md")
  figconv_check_installed_documents("${prefix}" "${SOURCE_DIR}" "${VERSION}" "${SCRATCH}")
  if(EXISTS "${BUILD_DIR}/figtool${EXECUTABLE_SUFFIX}")
    figconv_require_files("${prefix}/bin/figtool${EXECUTABLE_SUFFIX}"
      "${prefix}/share/man/man1/figtool.1.gz")
  endif()
endif()

figconv_check_plan_conversion("${program}" "${SOURCE_DIR}/examples/plan.fgz" "${SCRATCH}/work")

if(LIBRARY)
  figconv_check_installed_library("${prefix}" "${LIBDIR}" "${PYTHONDIR}")
  # A library that reads archives names libarchive for its static users:
  # pkg-config's Requires.private and the CMake package's find_dependency.
  file(READ "${prefix}/${LIBDIR}/pkgconfig/figconv.pc" pc)
  file(READ "${prefix}/${LIBDIR}/cmake/figconv/figconvConfig.cmake" config)
  string(FIND "${pc}" "\nRequires.private: libarchive\n" pcNamesIt)
  string(FIND "${config}" "\nfind_dependency(LibArchive)\n" configNamesIt)
  if(ARCHIVES AND (pcNamesIt EQUAL -1 OR configNamesIt EQUAL -1))
    message(FATAL_ERROR "built with archives, but libarchive is not a dependency:\n${pc}\n${config}")
  elseif(NOT ARCHIVES AND (NOT pcNamesIt EQUAL -1 OR NOT configNamesIt EQUAL -1))
    message(FATAL_ERROR "built without archives, but libarchive is a dependency:\n${pc}\n${config}")
  endif()
endif()
if(LIBRARY AND PYTHONDIR AND PYTHON AND EXISTS "${PYTHON}")
  # The module finds the library by its place in the prefix alone.
  figconv_check_plan_stream("${SCRATCH}"
    "${CMAKE_COMMAND}" -E env --unset=FIGCONV_LIBRARY "PYTHONPATH=${prefix}/${PYTHONDIR}"
    PYTHONDONTWRITEBYTECODE=1
    "${PYTHON}" "${SOURCE_DIR}/examples/convert.py" "${SOURCE_DIR}/examples/plan.fgz")
endif()
