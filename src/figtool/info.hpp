// figtool info [--json] [-r] [--summary] [--jobs N] ARG...: what figconv
// will find, read and write, for names as figconv takes them and for files
// as they are, one report each (src/report).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/figure_report.hpp"
#include "tree/folder.hpp"

namespace figtool {

struct InfoOptions {
  std::vector<std::string> arguments;
  bool json = false;           // JSON Lines: one object per figure
  bool recursive = false;      // report on every figure below each folder given
  bool archives = false;       // with recursive: and on the figures of the archives below
  bool summary = false;        // end with the totals by kind
  unsigned jobs = 0;           // figures inspected at a time; 0: the processors it may use
  std::string names = "utf8";  // how JSON shows names that are not UTF-8: utf8, cp932
  // How an archive's member names without a declared encoding are read
  // (auto, utf8, cp932), and the most bytes decompressed from one archive
  // (0: the default).
  std::string archiveNames = "auto";
  std::uint64_t archiveLimit = 0;
};

CLI::App* addInfoCommand(CLI::App& app, InfoOptions& options);

// The report on the file fileName of folder, met below a folder given at
// path: converted as itself, opened relative to its folder, never through a
// link.
figreport::FigureReport inspectFileBelow(const figconv::tree::SharedFolder& folder,
                                         const std::string& path, const std::string& fileName);

// Every figure file below the folder root, in the batch's walk order (byte
// order of the paths below root), links left out: visit is given its path
// (root, "/", and the path below root) and its file name; a folder that
// cannot be listed is given to unlisted with the reason. The folder the file
// lies in comes with it, open. This is the one place where figtool info
// walks a tree. With archive, each archive below root (a regular file with
// an archive's ending) is given to it by its path, in the walk's order.
void forEachFigureBelow(
    const std::string& root,
    const std::function<void(const std::string& path, const std::string& fileName,
                             const figconv::tree::SharedFolder& folder)>& visit,
    const std::function<void(const std::string& folder, const std::string& reason)>& unlisted,
    const std::function<void(const std::string& path)>& archive = nullptr);

// The status of a run: figtool's scale, the highest that its figures call
// for, and 3 when a folder could not be listed.
int infoStatus(const figreport::KindTotals& totals, bool folderUnlisted);

// The subcommand on the host's files: prints the reports in the order of
// the arguments (and below each folder in path order) and returns the
// status.
int runInfo(const InfoOptions& options);

}  // namespace figtool
