# The worked example in doc/stream.md and in the manual page is the stream
# that examples/plan.fgz gives, and the manual page names the version.
#   cmake -DSOURCE_DIR=... -DVERSION=... -P check_documents.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(SOURCE_DIR VERSION)

list(JOIN FIGCONV_PLAN_LINES "\n" block)
foreach(document doc/stream.md doc/figconv.1)
  file(READ "${SOURCE_DIR}/${document}" text)
  string(FIND "${text}" "\n${block}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${document} does not show the stream of examples/plan.fgz:\n${block}")
  endif()
endforeach()

file(STRINGS "${SOURCE_DIR}/doc/figconv.1" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"figconv ${VERSION}\"")
  message(FATAL_ERROR "the manual page's title line names another version than ${VERSION}:\n${title}")
endif()
