// The figures of an archive, as figtool info reports them: every member
// whose name ends in ".fgz" (as the walk matches figure files), in archive
// order, either with its bytes to convert or as a row with its kind and
// reason; in a tar a path that comes again replaces the member before, as
// extracting it would, so only its last member is told.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/figure_report.hpp"
#include "tree/archive_reader.hpp"

namespace figconv::tree {

struct ArchiveFigure {
  bool convert = false;     // bytes to convert; otherwise a row
  bool archiveEnd = false;  // a row for what is left of an archive that ends on a failure
  ArchiveMember member;
  std::string path;  // the decoded path ("/" between folders), or the name's bytes when refused
  std::vector<std::uint8_t> bytes;   // of a figure to convert
  bool cut = false;                  // its member held more than the cap
  FigureKind kind = FigureKind::ok;  // of a row
  std::string reason;                // of a row
  std::string message;               // libarchive's words for a failure
};

using ArchiveFigureVisitor = std::function<bool(ArchiveFigure&&)>;

// What a pass over an archive's headers alone finds, before its figures are
// told: for the names that its members would take in a folder.
struct ArchiveSurvey {
  // The figure members that are regular files with sound paths, the path and
  // the ordinal of each, in archive order (in a tar, only the last of a path).
  std::vector<std::pair<std::string, std::uint64_t>> figures;
  // Every folder that the members' sound paths hold ("a/", "a/b/"), and the
  // folder members themselves.
  std::set<std::string> folders;
};
using ArchiveSurveyVisitor = std::function<void(const ArchiveSurvey&)>;

// Reads the archive from fd (a regular file open for reading at its start,
// which is read twice for a tar, to know which members come again) and
// tells of its figures; visit returns false to stop. False, with why, when
// the file is no archive of the formats the reader takes. With surveyed,
// the archive's headers are read first whatever its format, and surveyed
// is told of them before the first figure.
bool forEachArchiveFigure(int fd, const ArchiveOptions& options, const ArchiveFigureVisitor& visit,
                          std::string& why, const ArchiveSurveyVisitor& surveyed = nullptr);

// Whether the file is an archive of those formats; its position is left at
// its start.
bool isArchive(int fd);

// The report on a figure of an archive, converted as itself from its bytes
// with its file name shown as the archive holds it.
::figreport::FigureReport inspectArchiveFigure(const ArchiveFigure& figure);

// One JSON object for a figure of an archive: the report's with the
// archive's path in "archive" and the member's in "path" (its decoded
// UTF-8; with "path_bytes", the archive's own bytes in hexadecimal, when
// they differ from it), or for a row the archive, path, kind and reason.
// Names are shown as the report's are (names).
nlohmann::json archiveFigureJson(const ArchiveFigure& figure, const std::string& archive,
                                 const ::figreport::FigureReport* report,
                                 ::figreport::NameDecoding names = ::figreport::NameDecoding::utf8);

}  // namespace figconv::tree
