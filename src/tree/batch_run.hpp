// A whole tree converted in one process: the walk of SRC feeds the figures
// of the shard, in manifest order, to worker threads that take the
// per-figure step; the rows go into OUT/manifest.tsv in order; OUT is
// locked for the whole run, the temporary files of killed runs are removed
// first, and the outputs of figures no longer in SRC are counted (or
// removed). What a person is told is up to the caller, through the
// observer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tree/figure_step.hpp"
#include "tree/kinds.hpp"
#include "tree/names.hpp"

namespace figconv::tree {

struct BatchSettings {
  std::string source;  // SRC, a folder (a link to one is followed: the user named it)
  // SRC is an archive file instead (tree/archive_walk.hpp): its figure
  // members are converted, read once in archive order by the walk's thread.
  bool archive = false;
  std::string memberNames = "auto";  // how its member names are read (tree/archive_names.hpp)
  std::uint64_t archiveLimit = 0;    // its decompressed bytes' limit; 0: the default
  // The archives below a SRC folder are read too, each into a folder of OUT
  // of its name (OUT/a/b.zip/...), and the manifest is sorted at the end.
  bool archives = false;
  std::string output;  // OUT, made when missing (likewise)
  unsigned jobs = 1;
  Shard shard;
  bool force = false;
  bool dryRun = false;       // write nothing; tell of each figure that would be converted
  bool followLinks = false;  // links to regular files below SRC are converted too
  bool prune = false;        // remove the outputs of figures no longer in SRC
  bool strict = false;       // damaged figures and run-time errors give status 1
  bool countTotal = false;   // count the figures first, for a progress line
  // Asked now and then: true once the run is to stop (the user's interrupt).
  std::function<bool()> interruptRequested;
};

struct BatchSummary {
  int status = StatusAllWell;
  bool started = false;  // SRC and OUT were opened and OUT locked: the run went ahead
  bool interrupted = false;
  bool manifestWritten = false;
  std::uint64_t converted = 0;
  std::uint64_t upToDate = 0;
  std::uint64_t byKind[5] = {};  // by FigureKind
  std::uint64_t gone = 0;        // outputs of figures no longer in SRC, left in place
  std::uint64_t removed = 0;     // ... removed (--delete)
  std::uint64_t kept = 0;        // files at their names that batch did not write, left
  std::uint64_t unlisted = 0;    // folders of SRC not listed
  // The figures with problems (problemGroupOf), told by group and in path
  // order within one: the listed paths of the first MaxProblemsNamed in
  // that order, and how many there are in all. Only the first of each
  // group are kept, however many a run meets.
  std::vector<std::string> problems;
  std::uint64_t problemCount = 0;
  std::array<std::vector<std::string>, ProblemGroupCount> firstOfGroup;
};

constexpr std::size_t MaxProblemsNamed = 10;

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // A line for a person (an error, a warning), without "figtool batch: ".
  virtual void message(const std::string& text) = 0;
  // Each row, in manifest order, as it leaves for the manifest (in a dry
  // run, instead of it).
  virtual void rowDone(const FigureRow& /*row*/) {}
  // Called now and then from the run's thread: figures done so far, and
  // those of the run (so far, until known is true).
  virtual void progress(std::uint64_t /*done*/, std::uint64_t /*total*/, bool /*known*/) {}
  // With --delete, from the walk's thread: each output of a figure no
  // longer in SRC that is removed (in a dry run: would be), what empty; or
  // left because it is not the file batch wrote, what "kept_not_ours". Its
  // path relative to OUT.
  virtual void outputRemoved(const std::string& /*path*/, std::string_view /*what*/) {}
};

BatchSummary runBatchTree(const BatchSettings& settings, BatchObserver& observer);

}  // namespace figconv::tree
