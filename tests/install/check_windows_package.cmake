# The Windows ZIP, unpacked in ROOT (its top folder): the programs in bin/,
# their manuals as text, the licence and the documents, and the library's
# files (figconv_check_windows_library: the DLL, what it exports and imports,
# its version resource, the import and static libraries, the header, the
# CMake package, the pkg-config file and the Python module with the DLL
# beside it).
#   cmake -DROOT=... -DOBJDUMP=... -DVERSION=... -P check_windows_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(ROOT OBJDUMP VERSION)

figconv_require_files("${ROOT}/bin/figconv.exe" "${ROOT}/bin/figtool.exe" "${ROOT}/LICENSE.txt"
  "${ROOT}/doc/file-format.md" "${ROOT}/doc/stream.md" "${ROOT}/figconv.txt" "${ROOT}/figtool.txt"
  "${ROOT}/python/figconv/tree.py" "${ROOT}/python/figconv/dask.py")
figconv_check_windows_library("${ROOT}" "${OBJDUMP}" "${VERSION}")
