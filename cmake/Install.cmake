# Installation and packages.
#
#   cmake --install build [--prefix DIR]   bin/figconv, bin/figtool,
#                                          share/man/man1/{figconv,figtool}.1.gz,
#                                          share/doc/figconv/{file-format,stream}.md,
#                                          share/doc/PACKAGE/{copyright,changelog.gz};
#                                          with the library: lib/libfigconv.so.1 (and
#                                          .so, .a), include/figconv/figconv.h,
#                                          lib/cmake/figconv/, lib/pkgconfig/figconv.pc
#                                          and the Python module (python/CMakeLists.txt)
#   cpack --config build/CPackConfig.cmake the Debian packages (DEB: figconv, the
#                                          programs; libfigconv1, the shared library;
#                                          libfigconv-dev, for building against it;
#                                          python3-figconv, the module) and a tarball
#                                          (TGZ); on Windows a ZIP with bin/ (figconv.exe,
#                                          figtool.exe and libfigconv-1.dll), their
#                                          manuals as plain text, the licence, and
#                                          with the library include/figconv/, lib/
#                                          (libfigconv.dll.a, libfigconv.a,
#                                          libfigconv-1.def, the CMake package,
#                                          figconv.pc) and python/figconv/
#                                          (the module, the DLL beside it)
#
# scripts/package runs all of it for a release build.
#
# Run as a script (cmake -P), this file renders the manual page as plain text
# with CR LF line ends, for the Windows ZIP:
#   cmake -DGROFF=groff -DMANUAL=doc/figconv.1 -DTEXT=figconv.txt -P cmake/Install.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  # -P-c: no escape sequences; -P-b -P-u: no overstriking for bold and underline.
  execute_process(
    COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u "${MANUAL}"
    OUTPUT_VARIABLE text
    ERROR_VARIABLE messages
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
    message(FATAL_ERROR "groff could not render ${MANUAL} (${status}):\n${messages}")
  endif()
  # Glyphs that the ascii device draws by overstriking, like the bullet
  # ("+", backspace, "o"), keep their last character only.
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${TEXT}" "${text}")
  return()
endif()

# On a multiarch system (Debian) the libraries go to lib/TRIPLET, where the
# system's linker and pkg-config look for them, under any prefix.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND NOT WIN32)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)

set(FIGCONV_PACKAGE_MAINTAINER "figconv maintainers <figconv@example.org>"
  CACHE STRING "Maintainer named in the packages: a name and an e-mail address")

set(FIGCONV_MANUAL_PAGE ${PROJECT_SOURCE_DIR}/doc/figconv.1)
set(FIGCONV_DOCUMENTS ${PROJECT_SOURCE_DIR}/doc/file-format.md ${PROJECT_SOURCE_DIR}/doc/stream.md)

if(WIN32)
  # The programs (and the DLL) in bin/, their manuals as text, the licence
  # and the two documents at the top; the library's files below (after
  # this).
  set(FIGCONV_PROGRAMS figconv)
  if(TARGET figtool)
    list(APPEND FIGCONV_PROGRAMS figtool)
  endif()
  install(TARGETS ${FIGCONV_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${FIGCONV_DOCUMENTS} DESTINATION doc)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

  find_program(FIGCONV_GROFF groff DOC "groff, to render the manual pages as text")
  if(FIGCONV_GROFF)
    set(FIGCONV_MANUAL_TEXTS)
    foreach(program IN LISTS FIGCONV_PROGRAMS)
      set(page ${PROJECT_SOURCE_DIR}/doc/${program}.1)
      set(text ${PROJECT_BINARY_DIR}/${program}.txt)
      add_custom_command(
        OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -DGROFF=${FIGCONV_GROFF} -DMANUAL=${page} -DTEXT=${text}
                -P ${CMAKE_CURRENT_LIST_FILE}
        DEPENDS ${page} ${CMAKE_CURRENT_LIST_FILE}
        COMMENT "Rendering the manual page of ${program} as text"
        VERBATIM)
      list(APPEND FIGCONV_MANUAL_TEXTS ${text})
    endforeach()
    add_custom_target(figconv_manual_text ALL DEPENDS ${FIGCONV_MANUAL_TEXTS})
    install(FILES ${FIGCONV_MANUAL_TEXTS} DESTINATION .)
  else()
    message(WARNING "groff not found: the Windows package will not hold the manuals as text")
  endif()
  set(FIGCONV_DEFAULT_GENERATORS ZIP)
else()
  # One component per Debian package; each package has its own copyright
  # file and changelog in share/doc/PACKAGE.
  set(FIGCONV_PACKAGE_COMPONENTS programs)
  set(FIGCONV_PACKAGE_programs figconv)
  if(TARGET figconv_shared)
    list(APPEND FIGCONV_PACKAGE_COMPONENTS library development)
    set(FIGCONV_PACKAGE_library libfigconv${PROJECT_VERSION_MAJOR})
    set(FIGCONV_PACKAGE_development libfigconv-dev)
    if(FIGCONV_PYTHON_MODULE)
      list(APPEND FIGCONV_PACKAGE_COMPONENTS python)
      set(FIGCONV_PACKAGE_python python3-figconv)
    endif()
  endif()

  install(TARGETS figconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  if(TARGET figtool)
    install(TARGETS figtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
  install(FILES ${FIGCONV_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
  if(FIGCONV_STATIC_PIE)
    # lintian takes an executable with no shared library to load for a
    # shared library that names none. The override goes into the Debian
    # package alone (CPack installs each package's component by name), not
    # into a plain install or the tarball.
    set(FIGCONV_LINTIAN_OVERRIDES ${PROJECT_BINARY_DIR}/debian-programs/figconv)
    file(WRITE ${FIGCONV_LINTIAN_OVERRIDES}
      "# A static PIE on purpose: figconv runs once per figure, and loading shared libraries was much of its start-up time.\n"
      "figconv: shared-library-lacks-prerequisites [usr/${CMAKE_INSTALL_BINDIR}/figconv]\n")
    install(FILES ${FIGCONV_LINTIAN_OVERRIDES}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT programs EXCLUDE_FROM_ALL)
  endif()

  # Compressed as Debian wants them (gzip -9n: no name, no time stamp, so the
  # bytes depend on the source alone): every manual page in doc/, NAME.N going
  # to manN/NAME.N.gz, and the changelog. The licence is the package's
  # machine-readable copyright file.
  find_program(FIGCONV_GZIP gzip REQUIRED)
  set(FIGCONV_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/compressed)
  set(FIGCONV_COMPRESSED_FILES)
  # figconv_install_compressed(SOURCE NAME DESTINATION [COMPONENT...]):
  # installed for each component (default: programs).
  function(figconv_install_compressed source name destination)
    set(copy ${FIGCONV_COMPRESSED_DIR}/${name})
    add_custom_command(
      OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${FIGCONV_GZIP} -9nf ${copy}
      DEPENDS ${source}
      VERBATIM)
    set(FIGCONV_COMPRESSED_FILES ${FIGCONV_COMPRESSED_FILES} ${copy}.gz PARENT_SCOPE)
    set(components ${ARGN})
    if(NOT components)
      set(components programs)
    endif()
    foreach(component IN LISTS components)
      string(REPLACE "@PACKAGE@" "${FIGCONV_PACKAGE_${component}}" place "${destination}")
      install(FILES ${copy}.gz DESTINATION ${place} COMPONENT ${component})
    endforeach()
  endfunction()

  file(GLOB FIGCONV_MANUAL_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.[1-9])
  foreach(page IN LISTS FIGCONV_MANUAL_PAGES)
    get_filename_component(name ${page} NAME)
    # A program's page goes with the program: none for one left out of the
    # build.
    get_filename_component(program ${page} NAME_WE)
    if(NOT TARGET ${program})
      continue()
    endif()
    string(REGEX REPLACE "^.*\\." "" section ${name})
    figconv_install_compressed(${page} ${name} ${CMAKE_INSTALL_MANDIR}/man${section} programs)
  endforeach()
  figconv_install_compressed(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog
    ${CMAKE_INSTALL_DATAROOTDIR}/doc/@PACKAGE@ ${FIGCONV_PACKAGE_COMPONENTS})
  add_custom_target(figconv_compressed_files ALL DEPENDS ${FIGCONV_COMPRESSED_FILES})

  # The licence's text, from its first paragraph after the copyright line, as
  # the copyright file's License field wants it: each line indented by one
  # blank, an empty line written as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE FIGCONV_LICENSE)
  string(FIND "${FIGCONV_LICENSE}" "Permission is hereby granted" start)
  string(SUBSTRING "${FIGCONV_LICENSE}" ${start} -1 FIGCONV_LICENSE)
  string(STRIP "${FIGCONV_LICENSE}" FIGCONV_LICENSE)
  string(REPLACE "\n\n" "\n.\n" FIGCONV_LICENSE "${FIGCONV_LICENSE}")
  string(REPLACE "\n" "\n " FIGCONV_LICENSE_PARAGRAPH " ${FIGCONV_LICENSE}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/copyright
    @ONLY)
  foreach(component IN LISTS FIGCONV_PACKAGE_COMPONENTS)
    install(FILES ${PROJECT_BINARY_DIR}/copyright
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${FIGCONV_PACKAGE_${component}}
      COMPONENT ${component})
  endforeach()
  set(FIGCONV_DEFAULT_GENERATORS DEB TGZ)
endif()

# The library's files, and the Python module, on every system.
if(FIGCONV_PYTHON_MODULE)
  add_subdirectory(${PROJECT_SOURCE_DIR}/python ${PROJECT_BINARY_DIR}/python)
endif()
if(TARGET figconv_shared)
  include(CMakePackageConfigHelpers)
  set(FIGCONV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/figconv)
  # On Windows the DLL goes with the programs, into bin/, where they and
  # the programs of the ZIP's users find it.
  install(TARGETS figconv_shared figconv_static EXPORT figconvTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
      NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/figconv/figconv.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/figconv COMPONENT development)
  if(FIGCONV_DEF_FILE)
    install(FILES ${FIGCONV_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endif()
  install(EXPORT figconvTargets NAMESPACE figconv:: DESTINATION ${FIGCONV_CMAKE_DIR}
    COMPONENT development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/figconvConfig.cmake.in
    ${PROJECT_BINARY_DIR}/figconvConfig.cmake INSTALL_DESTINATION ${FIGCONV_CMAKE_DIR})
  # A program built against 1.x runs with any later 1.y.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/figconvConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/figconvConfig.cmake
    ${PROJECT_BINARY_DIR}/figconvConfigVersion.cmake
    DESTINATION ${FIGCONV_CMAKE_DIR} COMPONENT development)
  # The pkg-config file finds the prefix from its own place, so that the
  # tree can be moved.
  file(RELATIVE_PATH FIGCONV_PC_TO_PREFIX
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" FIGCONV_PC_TO_PREFIX "${FIGCONV_PC_TO_PREFIX}")
  # On Windows -lfigconv links the DLL's import library; a program that
  # links libfigconv.a (pkg-config --static, and -static to the linker) is
  # compiled with FIGCONV_STATIC, which Cflags.private adds.
  set(FIGCONV_PC_STATIC_CFLAGS "")
  if(WIN32)
    set(FIGCONV_PC_STATIC_CFLAGS "\nCflags.private: -DFIGCONV_STATIC")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/figconv.pc.in ${PROJECT_BINARY_DIR}/figconv.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/figconv.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endif()

# ---------------------------------------------------------------------------
# Packages

set(CPACK_GENERATOR ${FIGCONV_DEFAULT_GENERATORS})
set(CPACK_PACKAGE_NAME figconv)
set(CPACK_PACKAGE_VENDOR "figconv")
set(CPACK_PACKAGE_CONTACT "${FIGCONV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(FIGCONV_PACKAGE_SUMMARY "converter from binary figure files to a text command stream")
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${FIGCONV_PACKAGE_SUMMARY}")
endif()
set(CPACK_PACKAGE_DESCRIPTION
"figconv reads a binary figure file (NAME.fgz) and writes its lines, circles,
points and texts to standard output as a line-oriented text command stream
with CR LF line ends, for other drawing software in scripted pipelines.

The stream lists the figure group by group, each sorted by attribute, with
attribute commands only where a value changes, a marker line before every
entity and every real number in one fixed 15-character scientific form.
Figure files are looked for in the current directory and in the numbered
ZUKEI_ subdirectories. The output depends on the figure file alone: there
are no options and no configuration.

The package also holds figtool, figconv's companion: figtool info reports
on a figure (what figconv will find, read and write, and what is damaged
in the file), as text or JSON; figtool batch converts every figure file of
a tree into another tree in one process on every core, with a manifest of
what became of each, never following a link below the source nor writing
outside the target.")
set(CPACK_STRIP_FILES ON)
if(NOT WIN32)
  # One package per component. The tarball holds them all.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_COMPONENTS_ALL ${FIGCONV_PACKAGE_COMPONENTS})
  foreach(component IN LISTS FIGCONV_PACKAGE_COMPONENTS)
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${FIGCONV_PACKAGE_${component}})
    set(CPACK_DEBIAN_${COMPONENT}_FILE_NAME DEB-DEFAULT)
  endforeach()
  # Each package's first line is its own synopsis.
  set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${FIGCONV_PACKAGE_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  set(FIGCONV_LIBRARY_TEXT
"libfigconv converts binary figure files (NAME.fgz) to the line-oriented
text command stream that the figconv program writes, byte for byte the same,
from a file, from bytes in memory, or by the program's whole search on a
command line, with the stream handed to a write callback or collected in
memory.")
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "library converting binary figure files to a text command stream\n${FIGCONV_LIBRARY_TEXT}\n\nThis package holds the shared library.")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  # The library's package runs the linker cache's trigger instead of
  # ldconfig in maintainer scripts, and names its soname in its own shlibs
  # file. Left to itself CPack would write those scripts for any package
  # whose shared objects it examines, so it examines none here: the
  # dependencies come from dpkg-shlibdeps run when the packages are made
  # (cmake/CPackProject.cmake).
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
  file(WRITE ${PROJECT_BINARY_DIR}/debian-library/shlibs
    "libfigconv ${PROJECT_VERSION_MAJOR} libfigconv${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})\n")
  file(WRITE ${PROJECT_BINARY_DIR}/debian-library/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian-library/shlibs ${PROJECT_BINARY_DIR}/debian-library/triggers)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
  set(FIGCONV_SHARED_LIBRARY_FILE
    ${PROJECT_BINARY_DIR}/libfigconv.so.${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake.in
    ${PROJECT_BINARY_DIR}/CPackProject.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "figure file conversion library - development files\n${FIGCONV_LIBRARY_TEXT}\n\nThis package holds the C header, the static library, the CMake\npackage (figconv::figconv) and the pkg-config file.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libfigconv${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "figure file conversion library - Python 3 module\n${FIGCONV_LIBRARY_TEXT}\n\nThis package holds the Python 3 module figconv.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "libfigconv${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION}), python3")
  # figconv.dask runs on Dask's distributed, which brings fsspec along.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-distributed)
endif()
set(CPACK_VERBATIM_VARIABLES ON)

# Debian package
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FIGCONV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(FIGCONV_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(FIGCONV_FILE file)
if(FIGCONV_DPKG_SHLIBDEPS AND FIGCONV_FILE AND NOT CMAKE_CROSSCOMPILING)
  # The dependencies of the program as built, from the libraries it links.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # What a build with Debian 12's GCC needs.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # Debian's name for the target, not the build machine's architecture.
  set(FIGCONV_DEBIAN_ARCHITECTURES aarch64=arm64 i686=i386 i386=i386 x86_64=amd64)
  foreach(pair IN LISTS FIGCONV_DEBIAN_ARCHITECTURES)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 processor)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL processor)
      list(GET pair 1 CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    endif()
  endforeach()
endif()

# Source tarball (cpack --config build/CPackSourceConfig.cmake): the tree
# without its version control and build directories.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/build-[^/]*/")

include(CPack)
