/*
 * Maps kind names back to kinds, and kinds to batch statuses.
 */
#include "tree/kinds.hpp"

namespace figconv::tree {

std::optional<FigureKind> kindNamed(std::string_view name) {
  // A kind left out of this list yields nullopt, even if kindName writes it.
  for (const FigureKind kind : {FigureKind::ok, FigureKind::damaged, FigureKind::runtimeError,
                                FigureKind::notRead, FigureKind::skipped}) {
    if (kindName(kind) == name) return kind;
  }
  return std::nullopt;
}

int batchStatusOfKind(FigureKind kind, bool strict) {
  const int status = figreport::statusOfKind(kind);
  // Without strict, only StatusFigureProblems is lowered; other statuses pass unchanged.
  return status == StatusFigureProblems && !strict ? StatusAllWell : status;
}

}  // namespace figconv::tree
