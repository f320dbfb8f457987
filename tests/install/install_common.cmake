# Shared by the installation checks, which run as CMake scripts (cmake -P).
#
# A check that cannot run here prints a line starting with "SKIPPED:" and
# ends normally; CTest then counts it as skipped.

# The stream that examples/plan.fgz gives: the worked example of
# doc/stream.md and of the manual page, one list element per line.
set(FIGCONV_PLAN_LINES
  "#plan.fgz"
  "ly0"
  "lc1"
  "lt1"
  "z2"
  "  0.000000E+0000  0.000000E+0000  1.000000E+0002  0.000000E+0000"
  "lc2"
  "z1"
  "  1.000000E+0002  0.000000E+0000  1.000000E+0002  5.000000E+0001"
  "ly0"
  "cn3"
  "z2"
  "ch  1.000000E+0001  2.000000E+0001  3.000000E+0001  5.000000E+0000 \"ABC")

function(figconv_skip reason)
  message("SKIPPED: ${reason}")
endfunction()

# Fails unless every variable named is set.
function(figconv_require)
  foreach(name IN LISTS ARGN)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
      message(FATAL_ERROR "${name} is not set")
    endif()
  endforeach()
endfunction()

# A fresh, empty directory.
function(figconv_fresh_directory path)
  file(REMOVE_RECURSE "${path}")
  file(MAKE_DIRECTORY "${path}")
endfunction()

# Runs a command and fails when it does not end with status 0.
function(figconv_run)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\nended with ${status}:\n${output}${errors}")
  endif()
endfunction()

function(figconv_require_files)
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
      message(FATAL_ERROR "missing: ${path}")
    endif()
  endforeach()
endfunction()

# The bytes with CR and LF made visible, each line indented so that the
# message keeps its blanks.
function(figconv_visible text out)
  string(REPLACE "\r" "<CR>" text "${text}")
  string(REPLACE "\n" "<LF>\n    " text "${text}")
  set(${out} "    ${text}" PARENT_SCOPE)
endfunction()

# Checks the documents that a Linux installation or package puts under ROOT
# (the prefix, or /usr of the unpacked package): the manual page of every
# program installed in bin/ (doc/PROGRAM.N) compressed in its section's
# directory, whose bytes unpacked are the page's, and no page of a program
# left out of the build;
# the changelog, compressed, naming VERSION first; and the copyright file in
# the machine-readable format, carrying the licence.
function(figconv_check_installed_documents root sourceDir version scratch)
  find_program(gzip gzip REQUIRED)
  file(GLOB pages "${sourceDir}/doc/*.[1-9]")
  if(NOT pages)
    message(FATAL_ERROR "no manual page in ${sourceDir}/doc")
  endif()
  foreach(page IN LISTS pages)
    get_filename_component(name "${page}" NAME)
    get_filename_component(program "${page}" NAME_WE)
    string(REGEX REPLACE "^.*\\." "" section "${name}")
    set(installed "${root}/share/man/man${section}/${name}.gz")
    if(NOT EXISTS "${root}/bin/${program}")
      if(EXISTS "${installed}")
        message(FATAL_ERROR "${installed} is installed without its program")
      endif()
      continue()
    endif()
    figconv_require_files("${installed}")
    execute_process(COMMAND "${gzip}" -dc "${installed}" OUTPUT_FILE "${scratch}/${name}"
      RESULT_VARIABLE status)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${scratch}/${name}" "${page}"
      RESULT_VARIABLE differs)
    if(NOT status EQUAL 0 OR differs)
      message(FATAL_ERROR "${installed} is not doc/${name} compressed")
    endif()
  endforeach()

  set(changelog "${root}/share/doc/figconv/changelog.gz")
  figconv_require_files("${changelog}")
  execute_process(COMMAND "${gzip}" -dc "${changelog}" OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT text MATCHES "^figconv \\(${version}\\) ")
    message(FATAL_ERROR "the changelog does not start with figconv ${version}:\n${text}")
  endif()

  set(copyright "${root}/share/doc/figconv/copyright")
  figconv_require_files("${copyright}")
  file(READ "${copyright}" text)
  file(READ "${sourceDir}/LICENSE" license)
  # The licence's last paragraph, as a continuation line of the License field.
  string(REGEX MATCH "THE SOFTWARE IS PROVIDED[^\n]*" warranty "${license}")
  string(FIND "${text}" "\n ${warranty}\n" at)
  if(NOT text MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     OR NOT text MATCHES "\nFiles: \\*\nCopyright: [^\n]*the figconv authors\nLicense: Expat\n"
     OR warranty STREQUAL "" OR at EQUAL -1)
    message(FATAL_ERROR "${copyright} is not the licence in the copyright format:\n${text}")
  endif()
endfunction()

# Runs PROGRAM (through EMULATOR, a list, when given) in a fresh directory
# WORK that holds a copy of SAMPLE (examples/plan.fgz), and checks that
# "figconv plan" writes the thirteen lines above with CR LF line ends, byte
# for byte, and ends with status 0, and that "figconv absent" writes nothing
# at all and ends with status 0. Standard output goes to a file, which keeps
# its bytes as they are.
function(figconv_check_plan_conversion program sample work)
  figconv_fresh_directory("${work}")
  file(COPY "${sample}" DESTINATION "${work}")

  list(JOIN FIGCONV_PLAN_LINES "\r\n" expected)
  string(APPEND expected "\r\n")
  file(WRITE "${work}/expected.stream" "${expected}")
  execute_process(COMMAND ${EMULATOR} "${program}" plan
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE status OUTPUT_FILE "${work}/plan.stream" ERROR_VARIABLE errors)
  file(READ "${work}/plan.stream" output)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${program} plan ended with ${status}:\n${output}${errors}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/plan.stream" "${work}/expected.stream"
    RESULT_VARIABLE differs)
  if(differs)
    figconv_visible("${expected}" shownExpected)
    figconv_visible("${output}" shownOutput)
    message(FATAL_ERROR "${program} plan wrote\n${shownOutput}\ninstead of\n${shownExpected}")
  endif()
  if(NOT EMULATOR AND NOT errors STREQUAL "")
    message(FATAL_ERROR "${program} plan wrote to standard error:\n${errors}")
  endif()

  execute_process(COMMAND ${EMULATOR} "${program}" absent
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE status OUTPUT_FILE "${work}/absent.stream")
  file(SIZE "${work}/absent.stream" size)
  if(NOT status STREQUAL "0" OR NOT size EQUAL 0)
    message(FATAL_ERROR "${program} absent ended with ${status} after writing ${size} bytes")
  endif()
endfunction()

# Checks the library's files under ROOT (the prefix, or /usr of the unpacked
# packages), LIBDIR being its library directory below ROOT: the header, the
# shared library under its soname and the development link, the static
# library, the CMake package and the pkg-config file, and with PYTHONDIR
# (the Python package folder below ROOT; empty: none) the Python module; and
# that the shared library exports the C API's names alone.
function(figconv_check_installed_library root libdir pythondir)
  set(lib "${root}/${libdir}")
  figconv_require_files("${root}/include/figconv/figconv.h" "${lib}/libfigconv.so.1"
    "${lib}/libfigconv.so" "${lib}/libfigconv.a" "${lib}/cmake/figconv/figconvConfig.cmake"
    "${lib}/cmake/figconv/figconvConfigVersion.cmake" "${lib}/pkgconfig/figconv.pc")
  file(READ_SYMLINK "${lib}/libfigconv.so" link)
  if(NOT link STREQUAL "libfigconv.so.1")
    message(FATAL_ERROR "${lib}/libfigconv.so points to ${link}, not the soname libfigconv.so.1")
  endif()
  if(pythondir)
    figconv_require_files("${root}/${pythondir}/figconv/__init__.py"
      "${root}/${pythondir}/figconv/__init__.pyi" "${root}/${pythondir}/figconv/_library.py"
      "${root}/${pythondir}/figconv/_install.py")
  endif()
  find_program(nm nm)
  if(nm)
    execute_process(COMMAND "${nm}" -D --defined-only "${lib}/libfigconv.so.1"
      RESULT_VARIABLE status OUTPUT_VARIABLE symbols)
    string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
    set(names)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${line}")
      string(REGEX REPLACE "@.*$" "" name "${name}")
      if(NOT name MATCHES "^(figconv_[a-z_]+|FIGCONV_[0-9]+)$")
        message(FATAL_ERROR "libfigconv.so.1 exports ${name}, not a name of the C API")
      endif()
      list(APPEND names "${name}")
    endforeach()
    list(FIND names figconv_convert convert)
    list(FIND names figconv_run run)
    if(NOT status EQUAL 0 OR convert EQUAL -1 OR run EQUAL -1)
      message(FATAL_ERROR "libfigconv.so.1 does not export the C API (${status}):\n${symbols}")
    endif()
  endif()
endfunction()

# Checks the library's files of a Windows installation or ZIP under ROOT:
# the DLL beside the programs in bin/ and beside the Python module, the
# import library and the static library, the module-definition file (which
# must name the C API's functions alone), the header, the CMake package and
# the pkg-config file; with OBJDUMP (MinGW-w64's), that the DLL exports the
# C API's names alone and imports from the system's DLLs alone (the C++
# run-time and the thread library are inside it); and that it has a version
# resource naming itself and VERSION.
function(figconv_check_windows_library root objdump version)
  set(dll "${root}/bin/libfigconv-1.dll")
  figconv_require_files("${dll}" "${root}/include/figconv/figconv.h"
    "${root}/lib/libfigconv.dll.a" "${root}/lib/libfigconv.a"
    "${root}/lib/cmake/figconv/figconvConfig.cmake"
    "${root}/lib/cmake/figconv/figconvConfigVersion.cmake" "${root}/lib/pkgconfig/figconv.pc"
    "${root}/python/figconv/__init__.py" "${root}/python/figconv/_library.py"
    "${root}/python/figconv/libfigconv-1.dll" "${root}/lib/libfigconv-1.def")
  file(STRINGS "${root}/lib/libfigconv-1.def" definitions)
  list(FIND definitions "EXPORTS" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${root}/lib/libfigconv-1.def has no EXPORTS")
  endif()
  math(EXPR start "${start} + 1")
  list(SUBLIST definitions ${start} -1 definitions)
  if(NOT definitions)
    message(FATAL_ERROR "${root}/lib/libfigconv-1.def exports nothing")
  endif()
  foreach(definition IN LISTS definitions)
    if(NOT definition MATCHES "^[ \t]*figconv_[a-z_]+( @ ?[0-9]+)?[ \t]*$")
      message(FATAL_ERROR "libfigconv-1.def: \"${definition}\" is not a function of the C API")
    endif()
  endforeach()
  if(objdump)
    execute_process(COMMAND "${objdump}" -p "${dll}"
      RESULT_VARIABLE status OUTPUT_VARIABLE dump ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${objdump} -p ${dll} ended with ${status}: ${errors}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    if(NOT imports)
      message(FATAL_ERROR "${dll} imports nothing:\n${dump}")
    endif()
    foreach(import IN LISTS imports)
      string(REPLACE "DLL Name: " "" name "${import}")
      string(TOLOWER "${name}" lower)
      if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|advapi32|api-ms-win-[a-z0-9-]+)\\.dll$")
        message(FATAL_ERROR "${dll} imports ${name}, not a DLL of the system")
      endif()
    endforeach()
    # The export table's names: the lines "[ N] name" after its heading,
    # up to the first line of another form.
    string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
    if(start EQUAL -1)
      message(FATAL_ERROR "${dll} has no export table")
    endif()
    string(SUBSTRING "${dump}" ${start} -1 table)
    string(REGEX MATCHALL "[^\n]+" lines "${table}")
    list(REMOVE_AT lines 0)
    set(names)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.*)$")
        break()
      endif()
      set(name "${CMAKE_MATCH_1}")
      if(NOT name MATCHES "^figconv_[a-z_]+$")
        message(FATAL_ERROR "${dll} exports ${name}, not a name of the C API")
      endif()
      list(APPEND names "${name}")
    endforeach()
    list(FIND names figconv_convert convert)
    list(FIND names figconv_tree_convert tree)
    if(convert EQUAL -1 OR tree EQUAL -1)
      message(FATAL_ERROR "${dll} does not export the C API: ${names}")
    endif()
  endif()
  # The version resource's strings are UTF-16LE.
  file(READ "${dll}" bytes HEX)
  foreach(text "OriginalFilename" "libfigconv-1.dll" "ProductVersion" "${version}")
    string(HEX "${text}" hex)
    string(REGEX REPLACE "(..)" "\\100" wide "${hex}")
    string(FIND "${bytes}" "${wide}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${dll} has no version resource naming \"${text}\"")
    endif()
  endforeach()
endfunction()

# "cmake --install BUILD_DIR" (with CONFIG, when set) into a fresh
# SCRATCH/prefix, SCRATCH emptied first; the prefix's path in OUT.
function(figconv_install_fresh buildDir scratch config out)
  set(prefix "${scratch}/prefix")
  figconv_fresh_directory("${scratch}")
  set(configOption)
  if(config)
    set(configOption --config "${config}")
  endif()
  figconv_run("${CMAKE_COMMAND}" --install "${buildDir}" --prefix "${prefix}" ${configOption})
  set(${out} "${prefix}" PARENT_SCOPE)
endfunction()

# Runs the command (the arguments after WORK) with its standard output on a
# file in WORK, and fails unless it writes the stream of examples/plan.fgz,
# byte for byte, and ends with status 0.
function(figconv_check_plan_stream work)
  list(JOIN FIGCONV_PLAN_LINES "\r\n" expected)
  file(WRITE "${work}/expected.stream" "${expected}\r\n")
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE status OUTPUT_FILE "${work}/plan.stream" ERROR_VARIABLE errors)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/plan.stream" "${work}/expected.stream"
    RESULT_VARIABLE differs)
  if(NOT status STREQUAL "0" OR differs)
    file(READ "${work}/plan.stream" output)
    figconv_visible("${output}" shown)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\nended with ${status} after writing\n${shown}\n${errors}")
  endif()
endfunction()
