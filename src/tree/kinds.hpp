// What became of a figure of a tree: the kinds and the scale of statuses
// are the report's (report/figure_kinds.hpp), shared by every subcommand of
// figtool; here are the reasons that only a tree gives, and how batch
// weighs the kinds.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "report/figure_kinds.hpp"

namespace figconv::tree {

using figreport::FigureKind;
using figreport::kindName;
using figreport::StatusAllWell;
using figreport::StatusFigureProblems;
using figreport::StatusIncomplete;
using figreport::StatusInterrupted;
using figreport::StatusNotConverted;
using figreport::StatusUsage;

// The kind of that name, as kindName writes it; nothing for another word.
std::optional<FigureKind> kindNamed(std::string_view name);

// The reasons of the manifest besides the report's problem kinds and the
// symbolic names of system errors ("EACCES"); several reasons are joined by
// ",", and a row without one has "-".
namespace reason {
constexpr std::string_view Link = "link";  // an entry of SRC that is a link
constexpr std::string_view NotRegularFile = "not_regular_file";
constexpr std::string_view Clash = "clash";  // its output would be another's, or batch's own file
constexpr std::string_view OutputLink = "output_link";  // a folder of OUT on its way is a link
constexpr std::string_view OutputNotFolder = "output_not_folder";
constexpr std::string_view OutputNotFile = "output_not_file";  // a folder has the output's name
constexpr std::string_view FigconvReadsOther = "figconv_reads_other";
constexpr std::string_view FigconvReadsNone = "figconv_reads_none";
// A name that the code page of names cannot write (Windows): never opened.
constexpr std::string_view NameNotInCodePage = "name_not_in_code_page";
// Members of an archive: a path that would lead outside the folder it is
// converted into, or that cannot be written as it is, is skipped...
constexpr std::string_view AbsolutePath = "absolute_path";
constexpr std::string_view DrivePath = "drive_path";
constexpr std::string_view DotComponent = "dot_component";  // a "." or ".." folder
constexpr std::string_view EmptyComponent = "empty_component";
constexpr std::string_view NameNotDecoded = "name_not_decoded";
constexpr std::string_view NameTooLong = "name_too_long";  // a name of over 255 bytes of UTF-8
// ... and a member whose bytes cannot be had is not read.
constexpr std::string_view Encrypted = "encrypted";
constexpr std::string_view UnsupportedMethod = "unsupported_method";
constexpr std::string_view DamagedData = "damaged_data";  // its data or their CRC is wrong
constexpr std::string_view ArchiveEndsEarly = "archive_ends_early";
constexpr std::string_view ArchiveDamaged = "archive_damaged";  // a header cannot be read
// The archive's decompressed bytes reached the archive limit: what is left
// of it is not read.
constexpr std::string_view ArchiveLimit = "archive_limit";
}  // namespace reason

// The status that holds when both do.
constexpr int worseStatus(int a, int b) { return a > b ? a : b; }

// What a reason of a row that was not converted calls for: the kind it goes
// with and the status it raises a run to. This is the one table of them;
// a reason it does not hold (a system error's name) is not_read, status 3.
struct ReasonRule {
  std::string_view reason;
  FigureKind kind;
  int status;
};
const std::vector<ReasonRule>& reasonRules();

// Each reason of a ","-separated list, in order ("" once for an empty list).
template <typename Visit>
void forEachReason(std::string_view reasons, Visit visit) {
  for (std::size_t start = 0;;) {
    const std::size_t comma = reasons.find(',', start);
    visit(reasons.substr(start, comma - start));
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

// The status a row of this kind and these reasons ("," between them) gives
// a tree's run: ok 0; damaged and runtime_error 0, or 1 when strict; not_read
// 3; skipped the highest its reasons call for (a link and a file that is no
// regular file: 0; any other: 3).
int rowStatus(FigureKind kind, std::string_view reasons, bool strict);

// The groups of the figures with problems, in the order they are told:
// not read, not converted for another reason, run-time errors, damaged.
enum class ProblemGroup { notRead, notConverted, runtimeError, damaged };
constexpr std::size_t ProblemGroupCount = 4;

// The group of a row, or nothing when it is no problem (ok, or skipped for
// a reason that does not raise the status).
std::optional<ProblemGroup> problemGroupOf(FigureKind kind, std::string_view reasons);

}  // namespace figconv::tree
