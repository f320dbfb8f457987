// figtool: the companion program of figconv, one subcommand per task, each a
// front end over the converter's own core.
#include <CLI/CLI.hpp>

#include "figtool/batch.hpp"
#include "figtool/info.hpp"

int main(int argc, char** argv) {
  CLI::App app{"figtool: inspect figure files and convert whole trees of them"};
  app.set_version_flag("--version", "figtool " FIGCONV_VERSION);
  app.require_subcommand(1);

  figtool::InfoOptions info;
  CLI::App* const infoCommand = figtool::addInfoCommand(app, info);
  figtool::BatchOptions batch;
  CLI::App* const batchCommand = figtool::addBatchCommand(app, batch);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end with 0; every mistake in the arguments with 2.
    return app.exit(error) == 0 ? 0 : 2;
  }
  if (infoCommand->parsed()) return figtool::runInfo(info);
  if (batchCommand->parsed()) return figtool::runBatch(batch);
  return 2;
}
