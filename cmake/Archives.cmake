# libarchive for the tree layer's archive reader, as FIGCONV_ARCHIVES says:
# sets FIGCONV_HAS_ARCHIVES and, when on, the target LibArchive::LibArchive,
# found by CMake's FindLibArchive or else by pkg-config.

set(FIGCONV_HAS_ARCHIVES OFF)
string(TOUPPER "${FIGCONV_ARCHIVES}" FIGCONV_ARCHIVES_CHOICE)
if(NOT FIGCONV_ARCHIVES_CHOICE MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "FIGCONV_ARCHIVES is AUTO, ON or OFF, not ${FIGCONV_ARCHIVES}")
endif()

if(NOT FIGCONV_ARCHIVES_CHOICE STREQUAL "OFF")
  if(NOT TARGET LibArchive::LibArchive)
    find_package(LibArchive 3.3 QUIET)
  endif()
  if(NOT TARGET LibArchive::LibArchive)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
      pkg_check_modules(FIGCONV_LIBARCHIVE QUIET libarchive>=3.3)
      if(FIGCONV_LIBARCHIVE_FOUND)
        add_library(LibArchive::LibArchive INTERFACE IMPORTED)
        set_target_properties(LibArchive::LibArchive PROPERTIES
          INTERFACE_INCLUDE_DIRECTORIES "${FIGCONV_LIBARCHIVE_INCLUDE_DIRS}"
          INTERFACE_LINK_LIBRARIES "${FIGCONV_LIBARCHIVE_LINK_LIBRARIES}")
      endif()
    endif()
  endif()
  if(TARGET LibArchive::LibArchive)
    set(FIGCONV_HAS_ARCHIVES ON)
  elseif(FIGCONV_ARCHIVES_CHOICE STREQUAL "ON")
    message(FATAL_ERROR "FIGCONV_ARCHIVES is ON, but libarchive (3.3 or later) is not found "
      "(Debian: libarchive-dev)")
  endif()
endif()

if(FIGCONV_HAS_ARCHIVES)
  message(STATUS "Archives: on (libarchive): figures are read inside LHA, ZIP and tar archives")
else()
  message(STATUS "Archives: off (FIGCONV_ARCHIVES=${FIGCONV_ARCHIVES}): figures in archives are not read")
endif()
# For the scripts (scripts/fuzz) that read the cache.
set(FIGCONV_HAS_ARCHIVES ${FIGCONV_HAS_ARCHIVES} CACHE INTERNAL "figures are read inside archives")
