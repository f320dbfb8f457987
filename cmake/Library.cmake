# The C API (include/figconv/figconv.h, src/capi) as a library for other
# programs: libfigconv.so.MAJOR, whose soname carries the API's major
# version, and libfigconv.a; on Windows (MinGW-w64) libfigconv-MAJOR.dll
# with its import library libfigconv.dll.a, and libfigconv.a. Both hold the
# core compiled once more as position-independent code with hidden symbols,
# so that the shared library exports the documented names alone (the
# version script says so on ELF, FIGCONV_API's dllexport on Windows); the
# programs keep linking figconv_core statically, as it is.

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
function(figconv_library_object_settings target)
  target_include_directories(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(${target} PRIVATE FIGCONV_VERSION="${PROJECT_VERSION}")
  if(NOT WIN32)
    target_compile_definitions(${target} PRIVATE _FILE_OFFSET_BITS=64)
  endif()
  target_compile_options(${target} PRIVATE ${FIGCONV_WARNINGS})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
set(FIGCONV_LIBRARY_SOURCES ${FIGCONV_CORE_SOURCES} ${FIGCONV_CORE_PLATFORM_SOURCES}
  ${FIGCONV_REPORT_SOURCES} ${FIGCONV_TREE_SOURCES} ${FIGCONV_TREE_PLATFORM_SOURCE})
if(WIN32)
  # On Windows FIGCONV_API marks the C API's functions for export in the
  # objects themselves: they are compiled twice, marked for the DLL and
  # plain (FIGCONV_STATIC) for the static library, so that a program or a
  # DLL linking libfigconv.a exports nothing of it.
  add_library(figconv_library_objects OBJECT ${FIGCONV_LIBRARY_SOURCES})
  figconv_library_object_settings(figconv_library_objects)
  add_library(figconv_library_objects_shared OBJECT ${FIGCONV_CAPI_SOURCES})
  target_compile_definitions(figconv_library_objects_shared PRIVATE FIGCONV_BUILDING_LIBRARY)
  add_library(figconv_library_objects_static OBJECT ${FIGCONV_CAPI_SOURCES})
  target_compile_definitions(figconv_library_objects_static PRIVATE FIGCONV_BUILDING_LIBRARY
    FIGCONV_STATIC)
  foreach(kind shared static)
    figconv_library_object_settings(figconv_library_objects_${kind})
    set(FIGCONV_LIBRARY_OBJECTS_${kind} $<TARGET_OBJECTS:figconv_library_objects>
      $<TARGET_OBJECTS:figconv_library_objects_${kind}>)
  endforeach()
else()
  add_library(figconv_library_objects OBJECT ${FIGCONV_LIBRARY_SOURCES} ${FIGCONV_CAPI_SOURCES})
  figconv_library_object_settings(figconv_library_objects)
  target_compile_definitions(figconv_library_objects PRIVATE FIGCONV_BUILDING_LIBRARY)
  set(FIGCONV_LIBRARY_OBJECTS_shared $<TARGET_OBJECTS:figconv_library_objects>)
  set(FIGCONV_LIBRARY_OBJECTS_static $<TARGET_OBJECTS:figconv_library_objects>)
endif()
if(FIGCONV_HAS_ARCHIVES)
  # The tree calls read archives with libarchive: the shared library links
  # it, and the static library's users link it too (Requires.private in
  # figconv.pc, find_dependency in the CMake package).
  target_compile_definitions(figconv_library_objects PRIVATE FIGCONV_HAS_ARCHIVES)
  target_link_libraries(figconv_library_objects PRIVATE LibArchive::LibArchive)
endif()

foreach(kind shared static)
  string(TOUPPER ${kind} type)
  add_library(figconv_${kind} ${type} ${FIGCONV_LIBRARY_OBJECTS_${kind}})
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
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND (MINGW OR NOT WIN32))
  target_link_libraries(figconv_static INTERFACE
    "$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>" "$<$<NOT:$<LINK_LANGUAGE:CXX>>:m>")
endif()
if(WIN32)
  # The header marks the functions for import from the DLL unless told that
  # the static library is linked.
  target_compile_definitions(figconv_static INTERFACE FIGCONV_STATIC)
endif()
if(MSVC)
  # figconv.lib is the DLL's import library there.
  set_target_properties(figconv_static PROPERTIES OUTPUT_NAME figconv_static)
endif()
set_target_properties(figconv_shared PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME figconv)
if(WIN32)
  # libfigconv-1.dll: the major version in the DLL's name, as MinGW names
  # DLLs, beside an import library without it (libfigconv.dll.a), which the
  # linker finds for -lfigconv. The C++ run-time and the thread library are
  # linked into the DLL, so that it needs the system's DLLs alone; a
  # version resource tells Windows' file properties what it is.
  set_target_properties(figconv_shared PROPERTIES
    RUNTIME_OUTPUT_NAME figconv-${PROJECT_VERSION_MAJOR} ARCHIVE_OUTPUT_NAME figconv)
  if(MINGW AND FIGCONV_STATIC_RUNTIME)
    target_link_options(figconv_shared PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  if(MINGW)
    # The DLL's exports as a module-definition file too, from which MSVC's
    # lib.exe makes an import library of its own.
    set(FIGCONV_DEF_FILE ${PROJECT_BINARY_DIR}/libfigconv-${PROJECT_VERSION_MAJOR}.def)
    target_link_options(figconv_shared PRIVATE "LINKER:--no-undefined"
      "LINKER:--output-def,${FIGCONV_DEF_FILE}")
  endif()
  enable_language(RC)
  set(FIGCONV_DLL_NAME
    ${CMAKE_SHARED_LIBRARY_PREFIX}figconv-${PROJECT_VERSION_MAJOR}${CMAKE_SHARED_LIBRARY_SUFFIX})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/figconv.rc.in ${PROJECT_BINARY_DIR}/figconv.rc @ONLY)
  target_sources(figconv_shared PRIVATE ${PROJECT_BINARY_DIR}/figconv.rc)
endif()
set_target_properties(figconv_static PROPERTIES EXPORT_NAME figconv_static)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
  target_link_options(figconv_shared PRIVATE
    "LINKER:--version-script=${FIGCONV_EXPORTS_MAP}" "LINKER:--no-undefined")
  set_property(TARGET figconv_shared APPEND PROPERTY LINK_DEPENDS ${FIGCONV_EXPORTS_MAP})
endif()
add_library(figconv::figconv ALIAS figconv_shared)
add_library(figconv::figconv_static ALIAS figconv_static)
