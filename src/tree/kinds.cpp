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

const std::vector<ReasonRule>& reasonRules() {
  // A link that is not followed and a FIFO, device or socket are notes: the
  // run goes on as if they were not there. Everything else that keeps a
  // figure that is there from its output raises the status. The members of
  // an archive take the same rules, and a member whose path would lead
  // outside the folder it is converted into is never a note.
  static const std::vector<ReasonRule> rules = {
      {reason::Link, FigureKind::skipped, StatusAllWell},
      {reason::NotRegularFile, FigureKind::skipped, StatusAllWell},
      {reason::Clash, FigureKind::skipped, StatusNotConverted},
      {reason::OutputLink, FigureKind::skipped, StatusNotConverted},
      {reason::OutputNotFolder, FigureKind::skipped, StatusNotConverted},
      {reason::OutputNotFile, FigureKind::skipped, StatusNotConverted},
      {reason::NameNotInCodePage, FigureKind::skipped, StatusNotConverted},
      {reason::AbsolutePath, FigureKind::skipped, StatusNotConverted},
      {reason::DrivePath, FigureKind::skipped, StatusNotConverted},
      {reason::DotComponent, FigureKind::skipped, StatusNotConverted},
      {reason::EmptyComponent, FigureKind::skipped, StatusNotConverted},
      {reason::NameNotDecoded, FigureKind::skipped, StatusNotConverted},
      {reason::NameTooLong, FigureKind::skipped, StatusNotConverted},
  };
  return rules;
}

namespace {

// The status one reason of a row not converted calls for.
int statusOfReason(std::string_view word) {
  for (const ReasonRule& rule : reasonRules()) {
    if (rule.reason == word) return rule.status;
  }
  return StatusNotConverted;
}

}  // namespace

int rowStatus(FigureKind kind, std::string_view reasons, bool strict) {
  switch (kind) {
    case FigureKind::ok: return StatusAllWell;
    case FigureKind::damaged:
    case FigureKind::runtimeError: return strict ? StatusFigureProblems : StatusAllWell;
    case FigureKind::notRead: return StatusNotConverted;
    case FigureKind::skipped: break;
  }
  if (reasons.empty()) return StatusNotConverted;
  int status = StatusAllWell;
  forEachReason(reasons,
                [&](std::string_view word) { status = worseStatus(status, statusOfReason(word)); });
  return status;
}

std::optional<ProblemGroup> problemGroupOf(FigureKind kind, std::string_view reasons) {
  switch (kind) {
    case FigureKind::ok: return std::nullopt;
    case FigureKind::damaged: return ProblemGroup::damaged;
    case FigureKind::runtimeError: return ProblemGroup::runtimeError;
    case FigureKind::notRead: return ProblemGroup::notRead;
    case FigureKind::skipped: break;
  }
  if (rowStatus(kind, reasons, true) == StatusAllWell) return std::nullopt;
  return ProblemGroup::notConverted;
}

}  // namespace figconv::tree
