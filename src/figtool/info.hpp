// figtool info [--json] NAME: what figconv NAME will find, read and write.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace figtool {

struct InfoOptions {
  std::string name;
  bool json = false;
};

CLI::App* addInfoCommand(CLI::App& app, InfoOptions& options);

// 0: found and converts without a run-time error; 1: figconv would end with
// one; 2: nothing found.
int runInfo(const InfoOptions& options);

}  // namespace figtool
