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

constexpr std::size_t ManifestChunk = 64 * 1024;
constexpr std::size_t MaxStateFileSize = 4096;

// The figure a state file of batch is about: the last part of its listed
// path, unescaped; nothing when the file is no state of batch.
std::optional<std::string> figureOfState(const std::string& text) {
  constexpr std::string_view Header = "figtool batch state ";
  if (text.compare(0, Header.size(), Header) != 0) return std::nullopt;
  std::size_t line = text.find('\n');
  if (line == std::string::npos) return std::nullopt;
  // State 1 has the listed name on its second line; later ones the version
  // first, then the listed path.
  const bool first = text.compare(Header.size(), 2, "1\n") == 0;
  if (!first) line = text.find('\n', line + 1);
  if (line == std::string::npos) return std::nullopt;
  const std::size_t end = text.find('\n', line + 1);
  if (end == std::string::npos) return std::nullopt;
  std::string listed = text.substr(line + 1, end - line - 1);
  const std::size_t slash = listed.rfind('/');
  if (slash != std::string::npos) listed = listed.substr(slash + 1);
  return unescapedPath(listed);
}

struct Pruning {
  Shard shard;
  bool remove = false;
  PruneCounts counts;

  void state(FolderHandle folder, const std::string& relative, const std::string& stateName,
             const std::set<std::string>& present, const std::set<std::string>& owned) {
    std::string text;
    if (readSmallFile(folder, stateName, MaxStateFileSize, text) != 0) return;
    const std::optional<std::string> figure = figureOfState(text);
    if (!figure || !isFigureFileName(*figure) || stateFileName(*figure) != stateName ||
        present.count(*figure) != 0 || !inShard(relative + *figure, shard)) {
      return;
    }
    if (!remove) {
      ++counts.gone;
      return;
    }
    const std::string output = outputFileName(*figure);
    FileStamp stamp;
    if (owned.count(output) == 0 && stampOfEntry(folder, output, false, stamp) == 0 &&
        stamp.type == EntryType::file) {
      removeEntry(folder, output);
    }
    removeEntry(folder, stateName);
    ++counts.removed;
  }

  void below(FolderHandle folder, const std::string& relative) {
    std::vector<FolderEntry> entries;
    if (listFolder(folder, entries) != 0) return;
    for (const FolderEntry& entry : entries) {
      if (entry.type == EntryType::file && isStateName(entry.name)) {
        state(folder, relative, entry.name, {}, {});
      } else if (entry.type == EntryType::folder) {
        FolderHandle under = NoFolder;
        if (openSubfolder(folder, entry.name, under) == 0) {
          below(under, relative + entry.name + "/");
          closeFolder(under);
        }
      }
    }
  }
};

}  // namespace

namespace {

bool sameFolder(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Whether outer is inner or one of the folders above it, by identity: from
// inner up by "..", to the top of its file system.
bool holdsOrIs(FolderHandle outer, FolderHandle inner) {
  FileStamp target;
  FileStamp at;
  if (stampOfFile(outer, target) != 0 || stampOfFile(inner, at) != 0) return false;
  FolderHandle current = NoFolder;  // none: inner, which the caller keeps
  bool found = sameFolder(at, target);
  while (!found) {
    FolderHandle parent = NoFolder;
    const int error = openParentFolder(current == NoFolder ? inner : current, parent);
    FileStamp above;
    if (error != 0 || stampOfFile(parent, above) != 0 || sameFolder(above, at)) {
      if (error == 0) closeFolder(parent);
      break;  // the top
    }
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
  if (held.output && stampOfFile(held.output->handle(), output) == 0) {
    options.leaveOut = true;
    options.leaveOutDevice = output.device;
    options.leaveOutInode = output.inode;
  }
  return options;
}

int holdTree(const std::string& source, const std::string& output, HeldTree& held,
             std::string& message) {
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
      message = output + " is in use by another run" +
                (heldBy > 0 ? " (pid " + std::to_string(heldBy) + ")" : std::string());
    } else {
      message = "cannot lock " + output + "/" + std::string(LockName) + ": " + errorWords(error);
    }
    return StatusIncomplete;
  }
  // Under the lock: what a killed run left behind goes first.
  if (!held.outputMade) removeTemporariesBelow(handle);
  return 0;
}

void releaseTree(HeldTree& held) { unlockTree(held.lock); }

// The outputs of figures that the folder of SRC no longer holds: known by
// their state files, counted, and removed with --delete (in a shard, only
// the shard's). Nothing is taken for gone below a folder that could not be
// listed, or below an entry that is not walked.
PruneCounts pruneListedFolder(const ListedFolder& listed, const OutputFolders& outputs, Shard shard,
                              bool remove) {
  Pruning pruning{shard, remove, {}};
  if (!listed.listed) return pruning.counts;
  const std::optional<SharedFolder> output = outputs.existing(listed.relativeFolder);
  if (!output) return pruning.counts;
  const FolderHandle folder = (*output)->handle();
  std::vector<FolderEntry> entries;
  if (listFolder(folder, entries) != 0) return pruning.counts;
  const std::set<std::string> present(listed.figures.begin(), listed.figures.end());
  std::set<std::string> owned;
  for (const std::string& name : listed.figures) owned.insert(outputFileName(name));
  std::set<std::string> kept(listed.subfolders.begin(), listed.subfolders.end());
  kept.insert(listed.blocked.begin(), listed.blocked.end());
  for (const FolderEntry& entry : entries) {
    if (entry.type == EntryType::file && isStateName(entry.name)) {
      pruning.state(folder, listed.relativeFolder, entry.name, present, owned);
    } else if (entry.type == EntryType::folder && kept.count(entry.name) == 0) {
      FolderHandle below = NoFolder;
      if (openSubfolder(folder, entry.name, below) == 0) {
        pruning.below(below, listed.relativeFolder + entry.name + "/");
        closeFolder(below);
      }
    }
  }
  return pruning.counts;
}

void countRow(BatchSummary& summary, const FigureRow& row, bool strict) {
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
  if (first.size() == MaxProblemsNamed) return;
  // Rows come in path order, so the first of a group are its first paths.
  first.push_back(row.listedPath);
  summary.problems.clear();
  for (const std::vector<std::string>& paths : summary.firstOfGroup) {
    for (const std::string& path : paths) {
      if (summary.problems.size() == MaxProblemsNamed) return;
      summary.problems.push_back(path);
    }
  }
}

ManifestWriter::~ManifestWriter() {
  if (file_ != -1) {
    closeFile(file_);
    removeEntry(output_->handle(), name_);
  }
}

int ManifestWriter::open(const SharedFolder& output) {
  output_ = output;
  if (const int error = createTemporaryFile(output->handle(), name_, file_); error != 0) {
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

void ManifestWriter::flush() {
  if (error_ == 0 && !buffer_.empty()) error_ = writeWholly(file_, buffer_.data(), buffer_.size());
  buffer_.clear();
}

int ManifestWriter::finish() {
  flush();
  const int closed = closeFile(file_);
  file_ = -1;
  int error = error_ != 0 ? error_ : closed;
  const FolderHandle root = output_->handle();
  if (error == 0) error = renameEntry(root, name_, std::string(ManifestName));
  if (error != 0) removeEntry(root, name_);
  return error;
}

}  // namespace figconv::tree
