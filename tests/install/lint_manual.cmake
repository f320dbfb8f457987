# The manual page lints clean: no message at all from the tool.
#   cmake -DTOOL=groff|mandoc -DMANUAL=doc/figconv.1 -P lint_manual.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(TOOL MANUAL)

find_program(program ${TOOL})
if(NOT program)
  figconv_skip("${TOOL} is not installed")
  return()
endif()

if(TOOL STREQUAL "groff")
  # -ww: every warning; -z: no output but the warnings.
  set(command "${program}" -man -ww -z "${MANUAL}")
elseif(TOOL STREQUAL "mandoc")
  set(command "${program}" -T lint -W all "${MANUAL}")
else()
  message(FATAL_ERROR "no lint known for ${TOOL}")
endif()

execute_process(COMMAND ${command}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${TOOL} finds fault with ${MANUAL} (status ${status}):\n${output}${errors}")
endif()
