# Installation and packages.
#
#   cmake --install build [--prefix DIR]   bin/figconv, bin/figtool,
#                                          share/man/man1/{figconv,figtool}.1.gz,
#                                          share/doc/figconv/{file-format,stream}.md,
#                                          share/doc/figconv/{copyright,changelog.gz}
#   cpack --config build/CPackConfig.cmake a Debian package (DEB) and a tarball (TGZ);
#                                          on Windows a ZIP with figconv.exe and
#                                          figtool.exe, their manuals as plain text
#                                          and the licence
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

include(GNUInstallDirs)

set(FIGCONV_PACKAGE_MAINTAINER "figconv maintainers <figconv@example.org>"
  CACHE STRING "Maintainer named in the packages: a name and an e-mail address")

set(FIGCONV_MANUAL_PAGE ${PROJECT_SOURCE_DIR}/doc/figconv.1)
set(FIGCONV_DOCUMENTS ${PROJECT_SOURCE_DIR}/doc/file-format.md ${PROJECT_SOURCE_DIR}/doc/stream.md)

if(WIN32)
  # One flat folder: the programs, their manuals as text, the two documents.
  set(FIGCONV_PROGRAMS figconv)
  if(TARGET figtool)
    list(APPEND FIGCONV_PROGRAMS figtool)
  endif()
  install(TARGETS ${FIGCONV_PROGRAMS} RUNTIME DESTINATION .)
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
  install(TARGETS figconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET figtool)
    install(TARGETS figtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES ${FIGCONV_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Compressed as Debian wants them (gzip -9n: no name, no time stamp, so the
  # bytes depend on the source alone): every manual page in doc/, NAME.N going
  # to manN/NAME.N.gz, and the changelog. The licence is the package's
  # machine-readable copyright file.
  find_program(FIGCONV_GZIP gzip REQUIRED)
  set(FIGCONV_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/compressed)
  set(FIGCONV_COMPRESSED_FILES)
  function(figconv_install_compressed source name destination)
    set(copy ${FIGCONV_COMPRESSED_DIR}/${name})
    add_custom_command(
      OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${FIGCONV_GZIP} -9nf ${copy}
      DEPENDS ${source}
      VERBATIM)
    set(FIGCONV_COMPRESSED_FILES ${FIGCONV_COMPRESSED_FILES} ${copy}.gz PARENT_SCOPE)
    install(FILES ${copy}.gz DESTINATION ${destination})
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
    figconv_install_compressed(${page} ${name} ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  figconv_install_compressed(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog
    ${CMAKE_INSTALL_DOCDIR})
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
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(FIGCONV_DEFAULT_GENERATORS DEB TGZ)
endif()

# ---------------------------------------------------------------------------
# Packages

set(CPACK_GENERATOR ${FIGCONV_DEFAULT_GENERATORS})
set(CPACK_PACKAGE_NAME figconv)
set(CPACK_PACKAGE_VENDOR "figconv")
set(CPACK_PACKAGE_CONTACT "${FIGCONV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "converter from binary figure files to a text command stream")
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
