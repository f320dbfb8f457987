# CLI11 and nlohmann-json for a cross build. Both are header-only, so the
# build machine's Debian packages serve any target; but their package files
# name the build machine's /usr/include, which must never reach a cross
# compiler (its C library headers would shadow the target's). The two header
# folders alone are copied into the build tree and stand behind targets of
# the packages' own names.
set(FIGCONV_HEADER_ONLY_ROOT "/usr/include" CACHE PATH
  "Where the build machine keeps the headers of CLI11 (CLI/) and nlohmann-json (nlohmann/)")

function(figconv_header_only_package target folder probe package)
  if(TARGET ${target})
    return()
  endif()
  if(NOT EXISTS "${FIGCONV_HEADER_ONLY_ROOT}/${folder}/${probe}")
    message(FATAL_ERROR "${FIGCONV_HEADER_ONLY_ROOT}/${folder}/${probe} not found: "
      "install the Debian package ${package}, or set FIGCONV_HEADER_ONLY_ROOT")
  endif()
  set(copy "${CMAKE_BINARY_DIR}/header-only")
  file(COPY "${FIGCONV_HEADER_ONLY_ROOT}/${folder}" DESTINATION "${copy}")
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${copy}")
endfunction()

figconv_header_only_package(CLI11::CLI11 CLI CLI.hpp libcli11-dev)
figconv_header_only_package(nlohmann_json::nlohmann_json nlohmann json.hpp nlohmann-json3-dev)
