// The walk of SRC: every folder opened relative to the one above it, never
// through a link, one descriptor per level, so that no path outside SRC is
// ever reached through a name below it and paths of any length are walked.
// It tells, in byte order of the manifest's paths, of every figure to
// convert and of every entry that is listed without a conversion (a link, a
// clash, a folder that cannot be listed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tree/folder.hpp"
#include "tree/kinds.hpp"

namespace figconv::tree {

struct WalkOptions {
  bool followLinks = false;  // links to regular files are figures as well
  // The rules of names that clash in OUT (figures sharing an output, a
  // folder named like batch's own files); without, every figure and folder
  // is walked, as for a report that writes no outputs.
  bool clashes = true;
  // A folder left out wherever the walk meets it, known by its identity
  // (OUT, when it lies inside SRC): neither walked nor a row.
  bool leaveOut = false;
  // Regular files with an archive's ending (tree/archive_names.hpp) are
  // told of as well, as items with archive set, in the place of a folder of
  // their name.
  bool archives = false;
  std::uint64_t leaveOutDevice = 0;
  std::uint64_t leaveOutInode = 0;
  // Folders that a thread of the walk's own opens, lists and arranges ahead
  // of the walk, in the order it enters them (0: none). It reads ahead only
  // while the descriptors the process may hold leave room for
  // descriptorsPerLevel a level of the walk and descriptorsBeside more, and
  // stops at the first folder it cannot open or list: from there on the
  // walk opens and lists each folder itself, as it does without it.
  std::size_t readAhead = 0;
  std::size_t descriptorsPerLevel = 1;
  std::size_t descriptorsBeside = 0;
};

struct TreeItem {
  bool convert = false;              // a figure to convert; otherwise a row with kind and reason
  SharedFolder folder;               // the folder it lies in (a figure's)
  std::string relativeFolder;        // "" or "a/b/"
  std::string name;                  // the entry's name
  std::string relativePath;          // relativeFolder + name, "/" after a folder's
  std::string listedPath;            // manifestPath(relativePath)
  bool isFolder = false;             // a row for a folder (a link to one, one not listed, ...)
  FigureKind kind = FigureKind::ok;  // of a row
  std::string reason;  // of a row; for a figure the notes its name calls for (figconv_reads_other)
  bool link = false;   // a figure reached through a link (followLinks)
  bool archive = false;  // a file with an archive's ending (WalkOptions::archives), not a row
  int error = 0;         // the system's error number of a row not_read, 0 otherwise
};

// One folder of SRC once it is listed: what it holds, for the pruning of
// OUT. listed false: it could not be listed, and nothing below it may be
// taken for gone.
struct ListedFolder {
  std::string relativeFolder;
  bool listed = true;
  std::vector<std::string> figures;     // names of its figures (converted or not)
  std::vector<std::string> subfolders;  // names of its folders that are walked
  std::vector<std::string> blocked;     // names of its entries not walked (links, clashes)
};

// The entries of one listed folder, kept for as long as a run of them is.
struct WalkEntries;

// Figures to convert that come one after another in one folder, told at
// once and without their items made, so that whoever converts them makes
// each item (paths and all) where it is needed, and not the walk.
struct FigureRun {
  std::shared_ptr<const WalkEntries> entries;
  std::size_t first = 0;
  std::size_t count = 0;
  std::string relativeFolder;  // "" or "a/b/"
  // The k-th figure of the run (k < count), the very item the walk would
  // have told of.
  TreeItem itemOf(std::size_t k) const;
};

// visit returns false to end the walk. folderDone is told of each folder
// after its last item, the root last.
using ItemVisitor = std::function<bool(const TreeItem&)>;
using FolderVisitor = std::function<void(const ListedFolder&)>;
using RunVisitor = std::function<bool(FigureRun&&)>;
// root: the folder of SRC, already open. With visitRun, figures to convert
// that follow one another in a folder are told to it in runs of at most
// runLength (at least 1) instead of to visit one by one; it returns false
// to end the walk.
void walkTree(const SharedFolder& root, const WalkOptions& options, const ItemVisitor& visit,
              const FolderVisitor& folderDone, const RunVisitor& visitRun = nullptr,
              std::size_t runLength = 1);

}  // namespace figconv::tree
