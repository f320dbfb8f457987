#include "figtool/batch.hpp"

namespace figtool {

CLI::App* addBatchCommand(CLI::App& app, BatchOptions& options) {
  CLI::App* command = app.add_subcommand("batch", "Convert every figure file below SRC into OUT");
  command->add_option("SRC", options.source, "The tree of figure files")->required();
  command->add_option("OUT", options.output, "Where the streams go")->required();
  command->add_option("--jobs", options.jobs, "Figures converted at a time (default: the cores)");
  command->add_option("--shard", options.shard, "Only shard K of N, as K/N");
  command->add_flag("--force", options.force, "Convert figures that are up to date as well");
  return command;
}

int runBatch(const BatchOptions&) { return 1; }

}  // namespace figtool
