#include "tree/walk.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "tree/archive_names.hpp"
#include "tree/names.hpp"
#include "tree/search.hpp"

namespace figconv::tree {

namespace {

// An entry of a folder still to be told of. It holds its own name only: the
// paths of an item are made from the walk's one path when it is handed
// out, so that what the walk keeps grows with the depth, not its square.
struct Pending {
  std::string key;           // the listed name, with "/" after a folder's
  TreeItem item;             // without its paths
  bool descend = false;      // a folder to walk
  bool wholeFolder = false;  // the row of the level's folder itself (not listed)
};

}  // namespace

struct WalkEntries {
  std::vector<Pending> entries;
};

namespace {

// The walk's levels: the entries are shared with the runs told of them,
// which read only their figures; the walk changes only folders' entries.
struct Level {
  SharedFolder folder;
  std::size_t end = 0;  // the length of the walk's path at this level
  std::shared_ptr<WalkEntries> listing = std::make_shared<WalkEntries>();
  std::size_t next = 0;
  ListedFolder listed;  // without its relativeFolder
};

// Case counts here: "x.FGZ" gives false. The size is tested first, as the subtraction would wrap
// for a name under four bytes.
bool endsInLowerExtension(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".fgz") == 0;
}

Pending row(const std::string& name, bool folder, FigureKind kind, std::string_view why) {
  Pending pending;
  pending.key = manifestPath(name) + (folder ? "/" : "");
  TreeItem& item = pending.item;
  item.name = name;
  item.isFolder = folder;
  item.kind = kind;
  item.reason = std::string(why);
  return pending;
}

// The item with its paths; relative: the walk's path, that of the folder it
// lies in ("" or "a/b/").
TreeItem handedOut(const Pending& pending, const std::string& relative) {
  TreeItem item = pending.item;
  if (pending.wholeFolder) {
    item.name = relative.empty() ? "." : relative.substr(0, relative.size() - 1);
    item.relativePath = relative.empty() ? "./" : relative;
  } else {
    item.relativeFolder = relative;
    item.relativePath = relative + item.name + (item.isFolder ? "/" : "");
  }
  item.listedPath = manifestPath(item.relativePath);
  return item;
}

// The entries of one folder, classified and in walk order.
std::vector<Pending> arrange(const Level& level, const std::vector<FolderEntry>& entries,
                             const WalkOptions& options, ListedFolder& listed) {
  const bool root = level.end == 0;
  const FolderHandle handle = level.folder->handle();
  std::vector<Pending> result;
  FolderSearch search(handle, entries);

  std::vector<std::pair<std::string, bool>> figures;  // name, reached through a link
  std::set<std::string> folders;
  for (const FolderEntry& entry : entries) {
    const std::string& name = entry.name;
    const bool figureName = isFigureFileName(name);
    if (entry.nameLost) {
      if (entry.type == EntryType::folder || figureName) {
        const bool folder = entry.type == EntryType::folder;
        result.push_back(row(name, folder, FigureKind::skipped, reason::NameNotInCodePage));
        (folder ? listed.blocked : listed.figures).push_back(name);
      }
      continue;
    }
    switch (entry.type) {
      case EntryType::file:
        if (figureName) {
          figures.emplace_back(name, false);
        } else if (options.archives && hasArchiveEnding(name)) {
          // Its figures go into a folder of its name: where a folder would be.
          Pending pending = row(name, false, FigureKind::ok, "");
          pending.key += "/";
          pending.item.archive = true;
          pending.item.folder = level.folder;
          listed.subfolders.push_back(name);
          result.push_back(std::move(pending));
        }
        break;
      case EntryType::folder:
        if (options.clashes && ((root && (name == ManifestName || name == LockName)) ||
                                isTemporaryName(name) || isStateName(name))) {
          result.push_back(row(name, true, FigureKind::skipped, reason::Clash));
          listed.blocked.push_back(name);
        } else if (FileStamp stamp;
                   options.leaveOut && stampOfEntry(handle, name, false, stamp) == 0 &&
                   stamp.device == options.leaveOutDevice && stamp.inode == options.leaveOutInode) {
          listed.blocked.push_back(name);
        } else {
          folders.insert(name);
        }
        break;
      case EntryType::link: {
        FileStamp target;
        const bool resolved = stampOfEntry(handle, name, true, target) == 0;
        if (resolved && target.type == EntryType::folder) {
          result.push_back(row(name, true, FigureKind::skipped, reason::Link));
          listed.blocked.push_back(name);
        } else if (figureName) {
          if (options.followLinks && resolved && target.type == EntryType::file) {
            figures.emplace_back(name, true);
          } else {
            result.push_back(
                row(name, false, FigureKind::skipped,
                    options.followLinks && resolved ? reason::NotRegularFile : reason::Link));
            listed.figures.push_back(name);
          }
        }
        break;
      }
      case EntryType::other:
        if (figureName) {
          result.push_back(row(name, false, FigureKind::skipped, reason::NotRegularFile));
          listed.figures.push_back(name);
        }
        break;
    }
  }

  // Figures that would share an output: the one named exactly STEM.fgz
  // keeps it, as figconv STEM opens that one; otherwise the first in byte
  // order, which is the one figconv's search takes among names that differ
  // only in case. A folder of the output's name keeps the name.
  std::sort(figures.begin(), figures.end());
  std::map<std::string, std::string> owner;  // output name -> figure name
  for (const auto& [name, link] : figures) {
    auto [place, inserted] = owner.emplace(outputFileName(name), name);
    if (!inserted && endsInLowerExtension(name) && !endsInLowerExtension(place->second)) {
      place->second = name;
    }
  }
  for (const auto& [name, link] : figures) {
    listed.figures.push_back(name);
    const std::string output = outputFileName(name);
    if (options.clashes && (owner.at(output) != name || folders.count(output) != 0)) {
      result.push_back(row(name, false, FigureKind::skipped, reason::Clash));
      continue;
    }
    Pending pending = row(name, false, FigureKind::ok, "");
    pending.item.convert = true;
    pending.item.folder = level.folder;
    pending.item.link = link;
    pending.item.reason = search.reasonFor(name);
    result.push_back(std::move(pending));
  }
  for (const std::string& name : folders) {
    Pending pending = row(name, true, FigureKind::ok, "");
    pending.descend = true;
    listed.subfolders.push_back(name);
    result.push_back(std::move(pending));
  }
  std::sort(result.begin(), result.end(),
            [](const Pending& a, const Pending& b) { return a.key < b.key; });
  return result;
}

// Lists a folder into a level; when it cannot be listed, the level holds
// the folder's row (and its listed is false). The level's end is left for
// the walk to set.
Level listedLevel(SharedFolder folder, bool root, const WalkOptions& options) {
  std::vector<FolderEntry> entries;
  const int error = listFolder(folder->handle(), entries);
  Level level;
  level.folder = std::move(folder);
  level.end = root ? 0 : 1;
  if (error != 0) {
    level.listed.listed = false;
    Pending failed = row("", true, FigureKind::notRead, errorName(error));
    failed.item.error = error;
    failed.wholeFolder = true;
    level.listing->entries.push_back(std::move(failed));
  } else {
    level.listing->entries = arrange(level, entries, options, level.listed);
  }
  return level;
}

// The folders of the walk read ahead of it by a thread of its own, which
// goes through the tree in the walk's order: a folder's subfolders in the
// order of its arranged entries, each with all below it before the next.
// The walk takes the levels in that order, one for each folder it enters,
// and they share their entries and folders with the thread, which only
// reads the entries of folders.
class ReadAhead {
 public:
  ReadAhead(const Level& root, const WalkOptions& options)
      : options_(options), allowed_(descriptorsAllowed()) {
    frames_.push_back(Frame{root.listing, root.folder, 0});
    thread_ = std::thread([this] { produce(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The level of the next folder the walk enters; none once the thread has
  // stopped before it.
  std::optional<Level> next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !levels_.empty() || ended_; });
    if (levels_.empty()) return std::nullopt;
    std::optional<Level> level(std::move(levels_.front()));
    levels_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return level;
  }

 private:
  struct Frame {
    std::shared_ptr<const WalkEntries> listing;
    SharedFolder folder;
    std::size_t next = 0;
  };

  // Whether a level at this depth (the root's 1) and the levels waiting
  // leave the descriptors the walk's caller needs.
  bool roomAt(std::size_t depth) const {
    const std::size_t held = (depth + options_.readAhead) * options_.descriptorsPerLevel;
    return held < allowed_ && allowed_ - held > options_.descriptorsBeside;
  }

  void produce() {
    try {
      while (!frames_.empty()) {
        Frame& frame = frames_.back();
        const std::vector<Pending>& entries = frame.listing->entries;
        while (frame.next < entries.size() && !entries[frame.next].descend) ++frame.next;
        if (frame.next == entries.size()) {
          frames_.pop_back();
          continue;
        }
        const std::string& name = entries[frame.next++].item.name;
        if (!roomAt(frames_.size() + 1)) break;
        FolderHandle handle = NoFolder;
        if (openSubfolder(frame.folder->handle(), name, handle) != 0) break;
        Level level = listedLevel(std::make_shared<const Folder>(handle), false, options_);
        if (!level.listed.listed) break;
        Frame below{level.listing, level.folder, 0};
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || levels_.size() < options_.readAhead; });
        if (stopping_) break;
        levels_.push_back(std::move(level));
        lock.unlock();
        changed_.notify_all();
        frames_.push_back(std::move(below));
      }
    } catch (...) {
      // The walk reads on by itself from where the thread stopped.
    }
    frames_.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }

  const WalkOptions& options_;
  const std::size_t allowed_;
  std::vector<Frame> frames_;  // the thread's: the folders from the root to its own
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Level> levels_;  // read, and not yet taken by the walk
  bool ended_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

TreeItem FigureRun::itemOf(std::size_t k) const {
  return handedOut(entries->entries[first + k], relativeFolder);
}

void walkTree(const SharedFolder& root, const WalkOptions& options, const ItemVisitor& visit,
              const FolderVisitor& folderDone, const RunVisitor& visitRun, std::size_t runLength) {
  std::vector<Level> stack;
  std::string path;  // of the deepest level: "" or "a/b/"
  // The folder's level at the end of path.
  const auto enter = [&](Level&& level) {
    level.end = path.size();
    stack.push_back(std::move(level));
  };
  enter(listedLevel(root, true, options));
  std::optional<ReadAhead> ahead;
  if (options.readAhead > 0) {
    try {
      ahead.emplace(stack.back(), options);
    } catch (const std::system_error&) {
      // no thread: the walk reads every folder itself
    }
  }
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.listing->entries.size()) {
      if (folderDone) {
        level.listed.relativeFolder = path;
        folderDone(level.listed);
      }
      stack.pop_back();
      if (!stack.empty()) path.resize(stack.back().end);
      continue;
    }
    if (visitRun && level.listing->entries[level.next].item.convert) {
      FigureRun run;
      run.first = level.next;
      while (level.next < level.listing->entries.size() &&
             level.listing->entries[level.next].item.convert &&
             level.next - run.first < runLength) {
        ++level.next;
      }
      run.count = level.next - run.first;
      run.entries = level.listing;
      run.relativeFolder = path;
      if (!visitRun(std::move(run))) return;
      continue;
    }
    Pending& pending = level.listing->entries[level.next++];
    if (!pending.descend) {
      if (!visit(handedOut(pending, path))) return;
      continue;
    }
    if (ahead) {
      if (std::optional<Level> next = ahead->next()) {
        path += pending.item.name;
        path += '/';
        enter(std::move(*next));
        continue;
      }
      ahead.reset();
    }
    FolderHandle handle = NoFolder;
    const int error = openSubfolder(level.folder->handle(), pending.item.name, handle);
    if (error != 0) {
      // Gone, or turned into a link or a file, since the listing; or too
      // many descriptors for one more level.
      TreeItem& item = pending.item;
      const bool link = classifyError(error) == ErrorClass::link;
      item.kind = link ? FigureKind::skipped : FigureKind::notRead;
      item.reason = link ? std::string(reason::Link) : errorName(error);
      item.error = link ? 0 : error;
      level.listed.subfolders.erase(
          std::remove(level.listed.subfolders.begin(), level.listed.subfolders.end(), item.name),
          level.listed.subfolders.end());
      level.listed.blocked.push_back(item.name);
      if (!visit(handedOut(pending, path))) return;
      continue;
    }
    path += pending.item.name;
    path += '/';
    enter(listedLevel(std::make_shared<const Folder>(handle), false, options));
  }
}

}  // namespace figconv::tree
