// The one vocabulary in which figtool and the library tell what became of a
// figure, and the one scale of exit statuses that follows from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace figreport {

// What became of one figure, worst last but one: a skipped figure was never
// looked at, a figure not read was looked at and refused by the system.
enum class FigureKind {
  ok,            // converts, and the file has no problem
  damaged,       // converts with status 0, but the file has problems (each a problem kind)
  runtimeError,  // the stream ends with a run-time error report
  notRead,       // the system refused to open or read the file, or there is none
  skipped,       // not converted: a link, a clash of names, below a folder that was refused
};

// "ok", "damaged", "runtime_error", "not_read", "skipped".
std::string_view kindName(FigureKind kind);

// figtool's exit statuses, the same for every subcommand; when several
// apply, the highest is the status.
constexpr int StatusAllWell = 0;
constexpr int StatusFigureProblems = 1;  // some figure damaged or ending with a run-time error
constexpr int StatusUsage = 2;           // the command line is wrong
constexpr int StatusNotConverted = 3;    // some figure not found, not read or skipped
constexpr int StatusIncomplete = 4;      // the run could not complete
constexpr int StatusInterrupted = 130;

// The status that a figure of this kind calls for.
int statusOfKind(FigureKind kind);

constexpr std::size_t FigureKindCount = 5;

// Every kind, in the order of the enum: the order of totals.
constexpr std::array<FigureKind, FigureKindCount> AllFigureKinds = {
    FigureKind::ok, FigureKind::damaged, FigureKind::runtimeError, FigureKind::notRead,
    FigureKind::skipped};

// How many figures of each kind a run met.
struct KindTotals {
  std::array<std::uint64_t, FigureKindCount> figures{};

  void add(FigureKind kind) { ++figures[static_cast<std::size_t>(kind)]; }
  std::uint64_t of(FigureKind kind) const { return figures[static_cast<std::size_t>(kind)]; }
  std::uint64_t all() const;
  // The highest status that the figures call for; StatusAllWell for none.
  int status() const;
};

}  // namespace figreport
