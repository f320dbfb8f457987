# figconv built as a static PIE: a position-independent executable (ELF type
# DYN, so that it is loaded at a random address) with no program interpreter
# (no dynamic loader runs before it) and no shared library needed.
#   cmake -DREADELF=readelf -DPROGRAM=build/figconv -P check_static_program.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(READELF PROGRAM)

# -W: one line for each header, whatever the width.
foreach(part h l d)
  execute_process(COMMAND "${READELF}" -W -${part} "${PROGRAM}"
    RESULT_VARIABLE status OUTPUT_VARIABLE ${part} ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} -${part} ${PROGRAM} failed (${status}):\n${errors}")
  endif()
endforeach()

if(NOT h MATCHES "\n *Type: +DYN ")
  message(FATAL_ERROR "${PROGRAM} is not position-independent:\n${h}")
endif()
if(l MATCHES "\n *INTERP " OR l MATCHES "Requesting program interpreter")
  message(FATAL_ERROR "${PROGRAM} names a dynamic loader:\n${l}")
endif()
if(d MATCHES "\\(NEEDED\\)")
  message(FATAL_ERROR "${PROGRAM} needs shared libraries:\n${d}")
endif()
message("${PROGRAM} is a static PIE")
