#include "figtool/info.hpp"

#include <iostream>

#include "platform/host_system.hpp"

namespace figtool {

CLI::App* addInfoCommand(CLI::App& app, InfoOptions& options) {
  CLI::App* command =
      app.add_subcommand("info", "Report on one figure, as figconv NAME would see it");
  command->add_flag("--json", options.json, "Print one JSON object");
  command->add_option("NAME", options.name, "The figure's name, as given to figconv")->required();
  return command;
}

int infoStatus(const figreport::FigureReport& report) {
  if (report.outcome.load.result != figconv::LoadResult::read) return 2;
  return report.outcome.end == figconv::RunEnd::runtimeError ? 1 : 0;
}

int runInfo(const InfoOptions& options) {
  figconv::HostSettings settings;
  settings.catchInterrupts = false;
  figconv::HostSystem system(settings);
  const figreport::FigureReport report = figreport::inspectFigure(system, options.name);
  if (options.json) {
    std::cout << figreport::reportJson(report).dump(2) << "\n";
  } else {
    std::cout << figreport::reportText(report);
  }
  std::cout.flush();
  return infoStatus(report);
}

}  // namespace figtool
