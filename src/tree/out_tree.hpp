// OUT during a run, in the parts that every way of converting a tree takes
// the same: held under its lock with the temporary files of killed runs
// removed, the outputs of figures no longer in SRC counted or pruned, each
// row counted into the summary, and the manifest written from the rows in
// order under a temporary name and renamed into place last. figtool batch
// (runBatchTree) and the library's tree calls, which spread the figures
// over other processes, both use them.
#pragma once

#include <cstdint>
#include <string>

#include "tree/batch_run.hpp"
#include "tree/folder.hpp"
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
int holdTree(const std::string& source, const std::string& output, HeldTree& held,
             std::string& message);
void releaseTree(HeldTree& held);

// The walk of SRC for a run into held's OUT: OUT left out where it lies
// inside SRC.
WalkOptions walkOptionsOf(const HeldTree& held, bool followLinks);

// The figures of the listed folder of SRC whose outputs are still in OUT,
// known by their state files: in the shard only; removed when remove.
struct PruneCounts {
  std::uint64_t gone = 0;  // left in place
  std::uint64_t removed = 0;
};
PruneCounts pruneListedFolder(const ListedFolder& listed, const OutputFolders& outputs, Shard shard,
                              bool remove);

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
