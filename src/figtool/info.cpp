#include "figtool/info.hpp"

namespace figtool {

CLI::App* addInfoCommand(CLI::App& app, InfoOptions& options) {
  CLI::App* command = app.add_subcommand("info", "Report on one figure, as figconv NAME would see it");
  command->add_flag("--json", options.json, "Print one JSON object");
  command->add_option("NAME", options.name, "The figure's name, as given to figconv")->required();
  return command;
}

int runInfo(const InfoOptions&) { return 2; }

}  // namespace figtool
