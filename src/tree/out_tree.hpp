// OUT during a run, in the parts that every way of converting a tree takes
// the same: held under its lock with the temporary files of killed runs
// removed, the outputs of figures no longer in SRC counted or pruned, each
// row counted into the summary, and the manifest written from the rows in
// order under a temporary name and renamed into place last. figtool batch
// (runBatchTree) and the library's tree calls, which spread the figures
// over other processes, both use them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tree/batch_run.hpp"
#include "tree/folder.hpp"
#include "tree/folder_state.hpp"
#include "tree/output_folders.hpp"
#include "tree/walk.hpp"

namespace figconv::tree {

struct HeldTree {
  SharedFolder source;
  SharedFolder output;
  bool outputMade = false;  // OUT was made now
  TreeLock lock;
};

// Opens SRC, makes OUT when missing and opens it, takes OUT's lock and
// removes the temporary files a killed run left below it. 0, or the status
// with the message for a person (without "figtool batch: ") in message:
// StatusUsage when SRC is missing or no folder, or is OUT or inside it (by
// identity, not by path); StatusNotConverted when SRC cannot be opened
// otherwise; StatusIncomplete when OUT cannot be made, opened or locked. The lock is released by
// releaseTree, or with the process.
// The temporary files a killed run left are swept by up to threads
// threads.
int holdTree(const std::string& source, const std::string& output, HeldTree& held,
             std::string& message, unsigned threads = 1);
// OUT alone made, opened, locked and cleared as holdTree does it, for a
// SRC that is no folder (an archive): 0 or StatusIncomplete with message.
int holdOutput(const std::string& output, HeldTree& held, std::string& message,
               unsigned threads = 1);
void releaseTree(HeldTree& held);

// The walk of SRC for a run into held's OUT: OUT left out where it lies
// inside SRC.
WalkOptions walkOptionsOf(const HeldTree& held, bool followLinks);

// The outputs of figures that the folder of SRC no longer holds, known by
// the entries of the output folder's state. Counted (gone); with remove,
// removed when the file at the output's name is still the one an entry
// records, and left as it is otherwise (kept, reported as KeptNotOurs);
// with preview (a dry run of remove), only reported. In a shard, only the
// shard's; never inside SRC (a folder with SRC's device and inode).
struct PruneCounts {
  std::uint64_t gone = 0;  // left in place
  std::uint64_t removed = 0;
  std::uint64_t kept = 0;  // a file of someone else's at the output's name
};
// Adds pruning's counts to a total of them (PruneCounts, BatchSummary).
template <typename Total>
void addPruneCounts(Total& total, const PruneCounts& counts) {
  total.gone += counts.gone;
  total.removed += counts.removed;
  total.kept += counts.kept;
}
constexpr std::string_view KeptNotOurs = "kept_not_ours";
struct PruneSettings {
  Shard shard;
  bool remove = false;
  bool preview = false;
  FileStamp source;  // SRC's own folder (device and inode)
  // Told of each output removed (or, with preview, that would be) with
  // what "" and of each one kept with what KeptNotOurs: its path relative
  // to OUT.
  std::function<void(const std::string& path, std::string_view what)> onOutput;
};
// SRC's folder's stamp for PruneSettings::source.
FileStamp sourceStamp(const HeldTree& held);

// What the pruning of one listed folder leaves to do: the figures whose
// entries go from its output folder's state, and whether that state is to
// be merged at the end of the run (journals or old states lie there).
struct FolderPrune {
  PruneCounts counts;
  std::set<std::string> dropped;
  bool merge = false;
};
// states: the output folder's states as the run's steps read them (none:
// read here). The folders below it that SRC does not hold are pruned and
// merged at once, and removed with remove once nothing is left in them.
FolderPrune pruneListedFolder(const ListedFolder& listed, const OutputFolders& outputs,
                              const std::shared_ptr<SharedStates>& states,
                              const PruneSettings& settings);
// The same with the folder's output folder (none: there is none) found
// already, so that another thread than the one that walks can prune.
FolderPrune pruneListedFolder(const ListedFolder& listed, const std::optional<SharedFolder>& output,
                              const std::shared_ptr<SharedStates>& states,
                              const PruneSettings& settings);

// Merges the states of the output folder at relative below OUT (the
// journals of the run's pieces, the old layout's states, the entries
// dropped). 0 or the error.
int mergeStatesOf(const SharedFolder& output, const std::string& relative,
                  const std::set<std::string>& dropped);

// The row counted into the summary: converted or up to date, its kind, the
// status it calls for, the first problems named.
void countRow(BatchSummary& summary, const FigureRow& row, bool strict);

// OUT/manifest.tsv, written under a temporary name that no other run uses
// as the rows come, in the manifest's order, and renamed into place by
// finish.
class ManifestWriter {
 public:
  ManifestWriter() = default;
  ~ManifestWriter();
  ManifestWriter(const ManifestWriter&) = delete;
  ManifestWriter& operator=(const ManifestWriter&) = delete;

  // 0 or the error.
  int open(const SharedFolder& output);
  void add(const FigureRow& row);
  // 0 or the error; the temporary file is gone either way.
  int finish();

 private:
  void flush();
  SharedFolder output_;
  std::string name_;
  FileHandle file_ = -1;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace figconv::tree
