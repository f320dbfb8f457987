// figtool batch SRC OUT: every figure file below SRC converted into OUT in
// one process. The rules of the tree are the library's (src/tree); this is
// the command line, the progress line and the words to the user.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace figtool {

struct BatchOptions {
  std::string source;
  std::string output;
  unsigned jobs = 0;  // 0: the number of cores
  std::string shard;  // "K/N", empty for all
  bool force = false;
  bool dryRun = false;
  bool followLinks = false;
  bool prune = false;
  bool strict = false;
  bool archives = false;              // --archives: the archives below SRC too
  std::string archiveNames = "auto";  // --archive-names, for an archive as SRC
  std::uint64_t archiveLimit = 0;     // --archive-limit; 0: the default
  bool quiet = false;
  bool verbose = false;
};

CLI::App* addBatchCommand(CLI::App& app, BatchOptions& options);

// figtool's exit status of the run (src/tree/kinds.hpp).
int runBatch(const BatchOptions& options);

}  // namespace figtool
