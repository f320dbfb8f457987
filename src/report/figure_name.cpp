/*
 * Cuts the folders off a path first and the ending after, so a dot in a folder's name plays no
 * part in the stem.
 */
#include "report/figure_name.hpp"

#include <algorithm>

namespace figconv {

bool hasFigureExtension(std::string_view name) {
  constexpr std::string_view Extension = ".fgz";
  if (name.size() < Extension.size()) return false;
  const std::string_view tail = name.substr(name.size() - Extension.size());
  return std::equal(tail.begin(), tail.end(), Extension.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::string stemOfPath(std::string_view path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.rfind('/');
#endif
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The 4 is the length of ".fgz": "a/B.FGZ" gives "B", and ".fgz" alone gives an empty stem.
  if (hasFigureExtension(name)) name.remove_suffix(4);
  return std::string(name);
}

}  // namespace figconv
