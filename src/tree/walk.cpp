#include "tree/walk.hpp"

#include <algorithm>
#include <map>
#include <set>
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

struct Level {
  SharedFolder folder;
  std::size_t end = 0;  // the length of the walk's path at this level
  std::vector<Pending> entries;
  std::size_t next = 0;
  ListedFolder listed;  // without its relativeFolder
};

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

}  // namespace

void walkTree(const SharedFolder& root, const WalkOptions& options, const ItemVisitor& visit,
              const FolderVisitor& folderDone) {
  std::vector<Level> stack;
  std::string path;  // of the deepest level: "" or "a/b/"
  // Lists the folder into a new level at the end of path; when it cannot
  // be, the level holds the folder's row.
  const auto enter = [&](SharedFolder folder) {
    std::vector<FolderEntry> entries;
    const int error = listFolder(folder->handle(), entries);
    Level level;
    level.folder = std::move(folder);
    level.end = path.size();
    if (error != 0) {
      level.listed.listed = false;
      Pending failed = row("", true, FigureKind::notRead, errorName(error));
      failed.item.error = error;
      failed.wholeFolder = true;
      level.entries.push_back(std::move(failed));
    } else {
      level.entries = arrange(level, entries, options, level.listed);
    }
    stack.push_back(std::move(level));
  };
  enter(root);
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      if (folderDone) {
        level.listed.relativeFolder = path;
        folderDone(level.listed);
      }
      stack.pop_back();
      if (!stack.empty()) path.resize(stack.back().end);
      continue;
    }
    Pending& pending = level.entries[level.next++];
    if (!pending.descend) {
      if (!visit(handedOut(pending, path))) return;
      continue;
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
    enter(std::make_shared<const Folder>(handle));
  }
}

}  // namespace figconv::tree
