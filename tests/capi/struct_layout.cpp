// struct_layout: prints the size of each struct of figconv.h and the offset
// and size of each member, one "NAME SIZE" or "NAME.MEMBER OFFSET SIZE" a
// line, so that the Python module's ctypes structures can be held against
// the compiler's layout (the header's structs are plain C: C++ lays them
// out as C does).
#include <cstddef>
#include <cstdio>

#include "figconv/figconv.h"

#define STRUCT(type) std::printf("%s %zu\n", #type, sizeof(type))
#define MEMBER(type, member) \
  std::printf("%s.%s %zu %zu\n", #type, #member, offsetof(type, member), sizeof(type::member))

int main() {
  STRUCT(figconv_result);
  MEMBER(figconv_result, status);
  MEMBER(figconv_result, end);
  MEMBER(figconv_result, error_number);
  MEMBER(figconv_result, bytes_written);
  MEMBER(figconv_result, open_error);
  STRUCT(figconv_tree_summary);
  MEMBER(figconv_tree_summary, status);
  MEMBER(figconv_tree_summary, manifest_written);
  MEMBER(figconv_tree_summary, converted);
  MEMBER(figconv_tree_summary, up_to_date);
  MEMBER(figconv_tree_summary, by_kind);
  MEMBER(figconv_tree_summary, gone);
  MEMBER(figconv_tree_summary, removed);
  MEMBER(figconv_tree_summary, unlisted);
  MEMBER(figconv_tree_summary, problems);
  return 0;
}
