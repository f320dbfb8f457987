// The one vocabulary of what became of a figure, and the one scale of exit
// statuses, shared by every subcommand of figtool and by whoever else
// converts trees of figures with this library.
#pragma once

#include <optional>
#include <string_view>

namespace figconv::tree {

enum class FigureKind {
  ok,            // converts with status 0, and the file has no problem
  damaged,       // converts with status 0, but the file has problems
  runtimeError,  // the stream ends with a run-time error
  notRead,       // the system refused to open or read the file (or list its folder)
  skipped,       // not converted: a link, a clash, below a refused or unlisted folder
};

// "ok", "damaged", "runtime_error", "not_read", "skipped".
std::string_view kindName(FigureKind kind);
std::optional<FigureKind> kindNamed(std::string_view name);

// The reasons of the manifest that are not a problem kind of the file or the
// symbolic name of a system error ("EACCES"); several reasons are joined by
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
}  // namespace reason

// figtool's exit statuses; when several apply, the highest.
constexpr int StatusAllWell = 0;
constexpr int StatusProblems = 1;      // some figure damaged or a run-time error
constexpr int StatusUsage = 2;         // a mistake in the arguments
constexpr int StatusNotAll = 3;        // some figure not read or skipped, a folder not listed
constexpr int StatusIncomplete = 4;    // the run could not complete
constexpr int StatusInterrupted = 130;  // SIGINT, SIGTERM, SIGHUP

// The status that holds when both do.
constexpr int worseStatus(int a, int b) { return a > b ? a : b; }

// The status a figure of this kind calls for; strict: damaged and run-time
// errors count (1), as figtool info always has them.
int statusOfKind(FigureKind kind, bool strict);

}  // namespace figconv::tree
