// figtool info [--json] NAME: what figconv NAME will find, read and write,
// as the figure report tells it (src/report).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "report/figure_report.hpp"

namespace figtool {

struct InfoOptions {
  std::string name;
  bool json = false;
};

CLI::App* addInfoCommand(CLI::App& app, InfoOptions& options);

// Exit status of figtool info: 0 when a figure file was read and converts
// without a run-time error, 1 when figconv would end with one, 2 when no
// figure file could be read (no name, none found, or not opened).
int infoStatus(const figreport::FigureReport& report);

// The subcommand on the host's files: prints one of the two forms and
// returns the status.
int runInfo(const InfoOptions& options);

}  // namespace figtool
