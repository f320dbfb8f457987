# The C API (include/figconv/figconv.h, src/capi) as a library for other
# programs: libfigconv.so.MAJOR, whose soname carries the API's major
# version, and libfigconv.a. Both hold the core compiled once more as
# position-independent code with hidden symbols, so that the shared library
# exports the documented names alone (the version script says so on ELF);
# the programs keep linking figconv_core statically, as it is.

# The header's version is the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/figconv/figconv.h FIGCONV_HEADER_VERSION
  REGEX "^#define FIGCONV_VERSION_STRING ")
string(REGEX REPLACE "^.*\"(.*)\"$" "\\1" FIGCONV_HEADER_VERSION "${FIGCONV_HEADER_VERSION}")
if(NOT FIGCONV_HEADER_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/figconv/figconv.h says version ${FIGCONV_HEADER_VERSION}, "
    "the project ${PROJECT_VERSION}: change both together")
endif()

file(GLOB FIGCONV_CAPI_SOURCES CONFIGURE_DEPENDS src/capi/*.cpp)
list(FILTER FIGCONV_CAPI_SOURCES EXCLUDE REGEX "_test\\.cpp$")
set(FIGCONV_EXPORTS_MAP ${PROJECT_SOURCE_DIR}/src/capi/figconv.map)
# The report of figtool info (src/report) and the tree calls
# (src/capi/tree.cpp over src/tree) are figtool's own code, compiled here
# once more with the core.
add_library(figconv_library_objects OBJECT ${FIGCONV_CORE_SOURCES} ${FIGCONV_CORE_PLATFORM_SOURCES}
  ${FIGCONV_REPORT_SOURCES} ${FIGCONV_TREE_SOURCES} ${FIGCONV_TREE_PLATFORM_SOURCE}
  ${FIGCONV_CAPI_SOURCES})
target_include_directories(figconv_library_objects PRIVATE
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(figconv_library_objects PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(figconv_library_objects PRIVATE FIGCONV_BUILDING_LIBRARY
  FIGCONV_VERSION="${PROJECT_VERSION}")
if(NOT WIN32)
  target_compile_definitions(figconv_library_objects PRIVATE _FILE_OFFSET_BITS=64)
endif()
if(FIGCONV_HAS_ARCHIVES)
  # The tree calls read archives with libarchive: the shared library links
  # it, and the static library's users link it too (Requires.private in
  # figconv.pc, find_dependency in the CMake package).
  target_compile_definitions(figconv_library_objects PRIVATE FIGCONV_HAS_ARCHIVES)
  target_link_libraries(figconv_library_objects PRIVATE LibArchive::LibArchive)
endif()
target_compile_options(figconv_library_objects PRIVATE ${FIGCONV_WARNINGS})
set_target_properties(figconv_library_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

foreach(kind shared static)
  string(TOUPPER ${kind} type)
  add_library(figconv_${kind} ${type} $<TARGET_OBJECTS:figconv_library_objects>)
  target_include_directories(figconv_${kind} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
  target_link_libraries(figconv_${kind} PRIVATE Threads::Threads)
  set_target_properties(figconv_${kind} PROPERTIES OUTPUT_NAME figconv
    LINKER_LANGUAGE CXX)
endforeach()
# The static library's users link the thread library (for the tree calls'
# workers) themselves, and a C program, linked by the C compiler, the C++
# run-time too: the exported target says so.
target_link_libraries(figconv_static INTERFACE Threads::Threads)
if(FIGCONV_HAS_ARCHIVES)
  target_link_libraries(figconv_shared PRIVATE LibArchive::LibArchive)
  target_link_libraries(figconv_static INTERFACE LibArchive::LibArchive)
  set(FIGCONV_PC_REQUIRES_PRIVATE "Requires.private: libarchive")
  set(FIGCONV_FIND_ARCHIVES "find_dependency(LibArchive)")
else()
  set(FIGCONV_PC_REQUIRES_PRIVATE "")
  set(FIGCONV_FIND_ARCHIVES "")
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
  target_link_libraries(figconv_static INTERFACE
    "$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>" "$<$<NOT:$<LINK_LANGUAGE:CXX>>:m>")
endif()
if(WIN32)
  target_compile_definitions(figconv_static INTERFACE FIGCONV_STATIC)
  set_target_properties(figconv_static PROPERTIES OUTPUT_NAME figconv_static)
endif()
set_target_properties(figconv_shared PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME figconv)
set_target_properties(figconv_static PROPERTIES EXPORT_NAME figconv_static)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
  target_link_options(figconv_shared PRIVATE
    "LINKER:--version-script=${FIGCONV_EXPORTS_MAP}" "LINKER:--no-undefined")
  set_property(TARGET figconv_shared APPEND PROPERTY LINK_DEPENDS ${FIGCONV_EXPORTS_MAP})
endif()
add_library(figconv::figconv ALIAS figconv_shared)
add_library(figconv::figconv_static ALIAS figconv_static)
