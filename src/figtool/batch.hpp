// figtool batch SRC OUT: every figure file below SRC converted into OUT in
// one process.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace figtool {

struct BatchOptions {
  std::string source;
  std::string output;
  unsigned jobs = 0;  // 0: the number of cores
  std::string shard;  // "K/N", empty for all
  bool force = false;
};

CLI::App* addBatchCommand(CLI::App& app, BatchOptions& options);

// 0 when every figure was converted or up to date; 1 when an output could not
// be written.
int runBatch(const BatchOptions& options);

}  // namespace figtool
