// figtool info over an archive: one report per figure member (src/tree's
// archive figures), each converted as itself from its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "report/figure_kinds.hpp"

namespace figtool {

// What an argument of figtool info is, as far as archives go: an argument
// is taken for an archive when it names a regular file (not through a link
// at its end) with a "/" in its path or an archive's ending (.lzh, .zip,
// .tar.gz, ...) that is not a figure file's (.fgz) and the file's content
// is an archive of the formats read.
enum class ArchiveArgument {
  none,  // not an archive: a figure's name or file, as ever
  archive,
  notAnArchive,  // an archive's ending, but not an archive's content: a usage error
  noSupport,     // an archive's ending, and this build reads no archives: a usage error
};

ArchiveArgument classifyArchiveArgument(const std::string& argument);

// Whether the file at path (a link at its end followed) is an archive of the
// formats read; false in a build without archives.
bool isArchiveFile(const std::string& path);

// The words of a usage error for the argument, ended by LF.
std::string archiveArgumentError(const std::string& argument, ArchiveArgument kind);

struct ArchiveInfoOptions {
  bool json = false;
  std::string names = "auto";      // --archive-names
  std::uint64_t limit = 0;         // --archive-limit; 0: the default
  std::string jsonNames = "utf8";  // --names: how JSON shows names that are not UTF-8
};

// What one line (or text block) of the reports is, and makes it.
struct ArchiveReportText {
  std::string text;
  figreport::FigureKind kind = figreport::FigureKind::ok;
};
using ArchiveReportMaker = std::function<ArchiveReportText()>;

// Tells of each figure of the archive, in order, with the function that
// makes its report (run on any thread). False, with why, when the archive
// cannot be read at all.
bool forEachArchiveReport(const std::string& archive, const ArchiveInfoOptions& options,
                          const std::function<void(ArchiveReportMaker)>& offer, std::string& why);

}  // namespace figtool
