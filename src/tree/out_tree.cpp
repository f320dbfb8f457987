/*
 * Opens SRC and OUT and locks OUT for a run, prunes outputs whose figures are gone, and writes the
 * summary and manifest. holdTree or holdOutput comes first and fills the HeldTree that
 * walkOptionsOf and sourceStamp read. pruneListedFolder then works on one listed folder, with one
 * Pruning carrying its counts down through the output folders that SRC lacks. Entries dropped from
 * a listed folder leave its state only when mergeStatesOf gets them. countRow and ManifestWriter
 * take the rows in path order, and the manifest gets its own name only in finish.
 */
#include "tree/out_tree.hpp"

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "tree/kinds.hpp"
#include "tree/manifest.hpp"
#include "tree/names.hpp"
#include "tree/store.hpp"

namespace figconv::tree {

namespace {

// Rows are gathered up to this many bytes, 65536, so that a row does not cost a write of its own.
constexpr std::size_t ManifestChunk = 64 * 1024;

// Compared by identity, so that SRC is known by whatever path it is reached. A folder that cannot
// be stamped counts as not SRC.
bool isSource(FolderHandle folder, const FileStamp& source) {
  FileStamp stamp;
  return stampOfFile(static_cast<FileHandle>(folder), stamp) == 0 &&
         stamp.device == source.device && stamp.inode == source.inode;
}

// The pruning of one listed folder and of what lies below it: counts add up over the recursion,
// and settings is only referred to, so it must outlive this.
struct Pruning {
  const PruneSettings& settings;
  PruneCounts counts;

  // The entries of the figures gone from SRC in one output folder.
  void figures(FolderHandle folder, const std::string& relative, const FolderStates& states,
               const std::set<std::string>& present, const std::set<std::string>& owned,
               std::set<std::string>& dropped) {
    for (std::size_t at = 0; at < states.entries.size(); ++at) {
      const std::string& name = states.entries[at].name;
      // Entries of one name lie next to each other and stand for one figure, which is judged and
      // counted once.
      if (at > 0 && states.entries[at - 1].name == name) continue;
      if (present.count(name) != 0 || !inShard(relative + name, settings.shard)) continue;
      // Counting only: the output is not looked at, and the entry stays for a later run with
      // remove.
      if (!settings.remove && !settings.preview) {
        ++counts.gone;
        continue;
      }
      const std::string output = outputFileName(name);
      const std::string path = relative + output;
      FileStamp stamp;
      bool ours = false;
      // With a.FGZ gone and a.fgz still in SRC, both give a.txt: it is in owned, so there stays
      // false, the file stays and only the entry of a.FGZ goes.
      bool there = false;
      // An output that a figure still in SRC owns is that figure's.
      if (owned.count(output) == 0 && stampOfEntry(folder, output, false, stamp) == 0) {
        there = true;
        // One matching entry of the name is enough to make the file ours.
        for (const StateEntry* entry : states.of(name)) ours = ours || outputMatches(*entry, stamp);
      }
      if (there && !ours) {
        ++counts.kept;
        if (settings.onOutput) settings.onOutput(path, KeptNotOurs);
      } else if (settings.preview) {
        ++counts.gone;
        if (there && settings.onOutput) settings.onOutput(path, "");
      } else {
        if (there && removeEntry(folder, output) == 0 && settings.onOutput) {
          settings.onOutput(path, "");
        }
        ++counts.removed;
      }
      // Kept files too: once the entry is merged away, a later run no longer considers them.
      if (settings.remove && !settings.preview) dropped.insert(name);
    }
  }

  // An output folder that no folder of SRC mirrors, and the folders below
  // it; true when it held batch's files and nothing is left in it.
  bool below(FolderHandle folder, const std::string& relative) {
    // False also keeps the caller from removing the folder.
    if (isSource(folder, settings.source)) return false;
    FolderStates states;
    if (readFolderStates(folder, states) != 0) return false;
    // Emptiness alone is not enough to remove a folder: without a state, leftovers or a removed
    // subfolder to show that batch used it, it stays.
    bool ours = states.hasStateFile || states.leftovers();
    std::set<std::string> dropped;
    // SRC has no such folder, so no figure is present and no output is owned: every entry of the
    // shard counts as gone.
    figures(folder, relative, states, {}, {}, dropped);
    for (const std::string& name : states.subfolders) {
      FolderHandle under = NoFolder;
      if (openSubfolder(folder, name, under) != 0) continue;
      const bool emptied = below(under, relative + name + "/");
      closeFolder(under);
      if (emptied && removeSubfolder(folder, name) == 0) ours = true;
    }
    // Counting and previewing end here, before the merge would write anything.
    if (!settings.remove || settings.preview) return false;
    bool empty = false;
    if (mergeFolderStates(folder, dropped, empty) != 0) return false;
    return ours && empty;
  }
};

}  // namespace

// Without a source folder, as after holdOutput alone, the stamp keeps FileStamp's defaults.
FileStamp sourceStamp(const HeldTree& held) {
  FileStamp stamp;
  if (held.source) stampOfFile(static_cast<FileHandle>(held.source->handle()), stamp);
  return stamp;
}

int mergeStatesOf(const SharedFolder& output, const std::string& relative,
                  const std::set<std::string>& dropped) {
  SharedFolder folder;
  if (const int error = openFolderBelow(output, relative, folder); error != 0) {
    // Gone, or no folder any more: nothing of it to merge.
    return classifyError(error) == ErrorClass::notFound ||
                   classifyError(error) == ErrorClass::link ||
                   classifyError(error) == ErrorClass::notFolder
               ? 0
               : error;
  }
  // Not used: a folder that SRC mirrors stays even when its state comes out empty.
  bool empty = false;
  return mergeFolderStates(folder->handle(), dropped, empty);
}

namespace {

// Both are needed, since inode numbers repeat from one file system to the next.
bool sameFolder(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Whether outer is inner or one of the folders above it, by identity: from
// inner up by "..", to the top of its file system.
bool holdsOrIs(FolderHandle outer, FolderHandle inner) {
  // With outer /a and inner /a/b/c, the climb compares c, then b, then a, and ends with true. A
  // folder that cannot be stamped or opened on the way ends it with false.
  FileStamp target;
  FileStamp at;
  if (stampOfFile(outer, target) != 0 || stampOfFile(inner, at) != 0) return false;
  FolderHandle current = NoFolder;  // none: inner, which the caller keeps
  bool found = sameFolder(at, target);
  while (!found) {
    FolderHandle parent = NoFolder;
    const int error = openParentFolder(current == NoFolder ? inner : current, parent);
    FileStamp above;
    // The parent of the topmost folder is that folder itself, so an unchanged identity ends the
    // climb; without this test it would not end.
    if (error != 0 || stampOfFile(parent, above) != 0 || sameFolder(above, at)) {
      if (error == 0) closeFolder(parent);
      break;  // the top
    }
    // Closed only now, because ".." was opened from it. inner itself is never in current and stays
    // open for the caller.
    closeFolder(current);
    current = parent;
    at = above;
    found = sameFolder(at, target);
  }
  closeFolder(current);
  return found;
}

}  // namespace

WalkOptions walkOptionsOf(const HeldTree& held, bool followLinks) {
  WalkOptions options;
  options.followLinks = followLinks;
  FileStamp output;
  // OUT is given by identity, so that the walk can know it by any path. When it is not held or
  // cannot be stamped, nothing is left out.
  if (held.output && stampOfFile(held.output->handle(), output) == 0) {
    options.leaveOut = true;
    options.leaveOutDevice = output.device;
    options.leaveOutInode = output.inode;
  }
  return options;
}

int holdTree(const std::string& source, const std::string& output, HeldTree& held,
             std::string& message, unsigned threads) {
  FolderHandle handle = NoFolder;
  if (const int error = openFolderPath(source, handle); error != 0) {
    switch (classifyError(error)) {
      case ErrorClass::notFound: message = source + " does not exist"; return StatusUsage;
      case ErrorClass::notFolder: message = source + " is not a directory"; return StatusUsage;
      default:
        message = "cannot open " + source + ": " + errorWords(error);
        return StatusNotConverted;
    }
  }
  held.source = std::make_shared<const Folder>(handle);
  // SRC inside OUT, or OUT itself, would have its own files taken for
  // batch's: refused before anything is made or written. OUT inside SRC is
  // left out of the walk (walkOptionsOf).
  if (FolderHandle existing = NoFolder; openFolderPath(output, existing) == 0) {
    // Reached only when OUT is there already; one still to be made cannot hold SRC. This handle
    // serves the comparison alone, and holdOutput opens OUT again.
    FileStamp out;
    FileStamp src;
    const bool same = stampOfFile(existing, out) == 0 &&
                      stampOfFile(held.source->handle(), src) == 0 && sameFolder(out, src);
    const bool inside = !same && holdsOrIs(existing, held.source->handle());
    closeFolder(existing);
    if (same || inside) {
      message = same ? source + " and " + output + " are the same directory"
                     : source + " is inside " + output;
      return StatusUsage;
    }
  }
  return holdOutput(output, held, message, threads);
}

// The order matters: the lock file lies in OUT, so OUT is made and opened first, and the sweep
// waits for the lock, since a live run's temporary files are named like those of a killed one. An
// OUT made just now has none to sweep.
int holdOutput(const std::string& output, HeldTree& held, std::string& message, unsigned threads) {
  FolderHandle handle = NoFolder;
  if (const int error = makeFolderPath(output, held.outputMade); error != 0) {
    message = "cannot make " + output + ": " + errorWords(error);
    return StatusIncomplete;
  }
  if (const int error = openFolderPath(output, handle); error != 0) {
    message = "cannot open " + output + ": " + errorWords(error);
    return StatusIncomplete;
  }
  held.output = std::make_shared<const Folder>(handle);
  bool heldElsewhere = false;
  long heldBy = 0;
  if (const int error = lockTree(handle, std::string(LockName), held.lock, heldElsewhere, heldBy);
      error != 0) {
    if (heldElsewhere) {
      // The pid is added only when it is known, that is, above 0.
      message = output + " is in use by another run" +
                (heldBy > 0 ? " (pid " + std::to_string(heldBy) + ")" : std::string());
    } else {
      message = "cannot lock " + output + "/" + std::string(LockName) + ": " + errorWords(error);
    }
    return StatusIncomplete;
  }
  // Under the lock: what a killed run left behind goes first.
  if (!held.outputMade) removeTemporariesBelow(held.output, threads);
  return 0;
}

void releaseTree(HeldTree& held) { unlockTree(held.lock); }

// Nothing is taken for gone below a folder that could not be listed, or
// below an entry that is not walked.
FolderPrune pruneListedFolder(const ListedFolder& listed, const OutputFolders& outputs,
                              const std::shared_ptr<SharedStates>& shared,
                              const PruneSettings& settings) {
  if (!listed.listed) return FolderPrune{};
  return pruneListedFolder(listed, outputs.existing(listed.relativeFolder), shared, settings);
}

FolderPrune pruneListedFolder(const ListedFolder& listed, const std::optional<SharedFolder>& output,
                              const std::shared_ptr<SharedStates>& shared,
                              const PruneSettings& settings) {
  FolderPrune result;
  if (!listed.listed || !output) return result;
  const FolderHandle folder = (*output)->handle();
  // Nothing in SRC's own folder is taken for an output.
  if (isSource(folder, settings.source)) return result;
  FolderStates own;
  const FolderStates* states = &own;
  if (shared) {
    // Points into shared, which the caller keeps alive during the call; otherwise own is filled
    // here, and a state that cannot be read prunes nothing.
    states = &shared->get(folder);
  } else if (readFolderStates(folder, own) != 0) {
    return result;
  }
  Pruning pruning{settings, {}};
  const std::set<std::string> present(listed.figures.begin(), listed.figures.end());
  // Outputs of the figures still here, which an entry of a gone figure must not remove.
  std::set<std::string> owned;
  for (const std::string& name : listed.figures) owned.insert(outputFileName(name));
  pruning.figures(folder, listed.relativeFolder, *states, present, owned, result.dropped);
  // Folders that the walk enters are pruned when they are listed themselves, and blocked names are
  // not walked, so neither may be taken for gone.
  std::set<std::string> kept(listed.subfolders.begin(), listed.subfolders.end());
  kept.insert(listed.blocked.begin(), listed.blocked.end());
  for (const std::string& name : states->subfolders) {
    if (kept.count(name) != 0) continue;
    FolderHandle below = NoFolder;
    if (openSubfolder(folder, name, below) != 0) continue;
    const bool emptied = pruning.below(below, listed.relativeFolder + name + "/");
    closeFolder(below);
    if (emptied) removeSubfolder(folder, name);
  }
  result.counts = pruning.counts;
  // Only noted here, while below merges at once: no figure of SRC has its output in those folders.
  result.merge = states->leftovers() || !result.dropped.empty();
  return result;
}

void countRow(BatchSummary& summary, const FigureRow& row, bool strict) {
  // A row that is neither converted nor up to date adds to neither count, but still to its kind
  // and the status.
  if (row.converted) {
    ++summary.converted;
  } else if (row.freshness == Freshness::upToDate) {
    ++summary.upToDate;
  }
  ++summary.byKind[static_cast<std::size_t>(row.kind)];
  summary.status = worseStatus(summary.status, rowStatus(row.kind, row.reason, strict));
  const std::optional<ProblemGroup> group = problemGroupOf(row.kind, row.reason);
  if (!group) return;
  ++summary.problemCount;
  std::vector<std::string>& first = summary.firstOfGroup[static_cast<std::size_t>(*group)];
  // problemCount goes on past the limit. A full group cannot change the names, so the list need
  // not be built again.
  if (first.size() == MaxProblemsNamed) return;
  // Rows come in path order, so the first of a group are its first paths.
  first.push_back(row.listedPath);
  // Built anew because a later row may belong to an earlier group. With a limit of 3, x and y in
  // group 1 and then a in group 0 give a, x, y; a further b in group 0 gives a, b, x.
  summary.problems.clear();
  for (const std::vector<std::string>& paths : summary.firstOfGroup) {
    for (const std::string& path : paths) {
      if (summary.problems.size() == MaxProblemsNamed) return;
      summary.problems.push_back(path);
    }
  }
}

// A file still open means that finish was not called: the unfinished manifest is removed and never
// gets its final name.
ManifestWriter::~ManifestWriter() {
  if (file_ != -1) {
    closeFile(file_);
    removeEntry(output_->handle(), name_);
  }
}

int ManifestWriter::open(const SharedFolder& output) {
  output_ = output;
  if (const int error = createTemporaryFile(output->handle(), name_, file_); error != 0) {
    // Tells the destructor that there is no file to close or remove.
    file_ = -1;
    return error;
  }
  buffer_ = ManifestHeader;
  return 0;
}

void ManifestWriter::add(const FigureRow& row) {
  buffer_ += manifestLine(row);
  if (buffer_.size() >= ManifestChunk) flush();
}

// The first error is kept for finish to return. After it the rows are thrown away, but the buffer
// is still cleared so that it does not grow.
void ManifestWriter::flush() {
  if (error_ == 0 && !buffer_.empty()) error_ = writeWholly(file_, buffer_.data(), buffer_.size());
  buffer_.clear();
}

int ManifestWriter::finish() {
  flush();
  const int closed = closeFile(file_);
  // Closed whatever the result, so the destructor must not close it again.
  file_ = -1;
  int error = error_ != 0 ? error_ : closed;
  const FolderHandle root = output_->handle();
  // Only a manifest written and closed without error is renamed; until then an earlier one stays
  // as it was.
  if (error == 0) error = renameEntry(root, name_, std::string(ManifestName));
  if (error != 0) removeEntry(root, name_);
  return error;
}

}  // namespace figconv::tree
