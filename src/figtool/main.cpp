// figtool: the companion program of figconv, one subcommand per task, each a
// front end over the converter's own core.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "figtool/batch.hpp"
#include "figtool/info.hpp"
#include "figtool/options.hpp"
#include "platform/host_system.hpp"
#include "platform/tree_system.hpp"

namespace {

// The subcommand that the command line names: its first word that is no
// option; empty when there is none.
std::string subcommandOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') return argv[i];
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // JSON Lines, manifests and texts are the same bytes on every system.
  figconv::useBinaryStandardStreams();
  figconv::settleLocalTimeZone();
  CLI::App app{"figtool: inspect figure files and convert whole trees of them"};
  // A word that begins with "/" is a path on every system (/data/src is one
  // that Windows accepts), never an option: CLI11 would take it for a
  // Windows-style option (/name) on Windows. The options are --name and -n
  // everywhere, as the help shows them.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "figtool " FIGCONV_VERSION);
  app.require_subcommand(1);

  figtool::InfoOptions info;
  CLI::App* const infoCommand = figtool::addInfoCommand(app, info);
  figtool::BatchOptions batch;
  CLI::App* const batchCommand = figtool::addBatchCommand(app, batch);

  const std::string subcommand = subcommandOf(argc, argv);
  if (!subcommand.empty() && subcommand != "info" && subcommand != "batch") {
    std::fprintf(stderr, "figtool: unknown subcommand %s; the subcommands are info and batch\n",
                 subcommand.c_str());
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end with 0; every mistake in the arguments with 2,
    // told by the subcommand's name.
    if (error.get_exit_code() == 0) return app.exit(error);
    const std::string who = subcommand.empty() ? "figtool" : "figtool " + subcommand;
    std::fprintf(stderr, "%s: %s\n%s: see %s --help\n", who.c_str(),
                 figtool::mistakeText(error).c_str(), who.c_str(), who.c_str());
    return 2;
  }
  if (infoCommand->parsed()) return figtool::runInfo(info);
  if (batchCommand->parsed()) return figtool::runBatch(batch);
  return 2;
}
