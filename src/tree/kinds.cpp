#include "tree/kinds.hpp"

#include <array>

namespace figconv::tree {

namespace {
constexpr std::array<std::string_view, 5> KindNames = {"ok", "damaged", "runtime_error",
                                                      "not_read", "skipped"};
}

std::string_view kindName(FigureKind kind) { return KindNames[static_cast<std::size_t>(kind)]; }

std::optional<FigureKind> kindNamed(std::string_view name) {
  for (std::size_t k = 0; k < KindNames.size(); ++k) {
    if (KindNames[k] == name) return static_cast<FigureKind>(k);
  }
  return std::nullopt;
}

int statusOfKind(FigureKind kind, bool strict) {
  switch (kind) {
    case FigureKind::ok: return StatusAllWell;
    case FigureKind::damaged:
    case FigureKind::runtimeError: return strict ? StatusProblems : StatusAllWell;
    case FigureKind::notRead:
    case FigureKind::skipped: return StatusNotAll;
  }
  return StatusAllWell;
}

}  // namespace figconv::tree
