# cmake --install into a scratch prefix puts the program, the manual and the
# documents where they belong, and the installed program converts the sample.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=... [-DCONFIG=...]
#         [-DWINDOWS=ON] [-DEXECUTABLE_SUFFIX=.exe] [-DEMULATOR=...] -P check_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(BUILD_DIR SOURCE_DIR SCRATCH VERSION)

set(prefix "${SCRATCH}/prefix")
figconv_fresh_directory("${SCRATCH}")
set(configOption)
if(CONFIG)
  set(configOption --config "${CONFIG}")
endif()
figconv_run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${configOption})

if(WINDOWS)
  set(program "${prefix}/figconv${EXECUTABLE_SUFFIX}")
  figconv_require_files("${program}" "${prefix}/doc/file-format.md" "${prefix}/doc/stream.md")
  foreach(name figconv figtool)
    if(EXISTS "${BUILD_DIR}/${name}.txt")
      figconv_require_files("${prefix}/${name}.txt")
    endif()
  endforeach()
  if(EXISTS "${BUILD_DIR}/figtool${EXECUTABLE_SUFFIX}")
    figconv_require_files("${prefix}/figtool${EXECUTABLE_SUFFIX}")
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
