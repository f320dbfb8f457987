/*
 * Cuts a path down to its last component less the figure ending: "figs/plan.FGZ" gives "plan",
 * "figs/plan" gives "plan" too, and ".fgz" alone gives an empty stem.
 */
#include "capi/figure_name.hpp"

#include "platform/dos_path.hpp"

namespace figconv {

std::string stemOfPath(std::string_view path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.rfind('/');
#endif
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() >= 4 && foldCase(std::string(name.substr(name.size() - 4))) == foldCase(".fgz")) {
    name.remove_suffix(4);
  }
  return std::string(name);
}

}  // namespace figconv
