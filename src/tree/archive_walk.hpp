// The figures of an archive told to a run into OUT as the walk of a folder
// tells its figures (tree/walk.hpp): each member figure with a sound path is
// an item of the folder its path names, with its bytes to convert; every
// other is a row. Members come in archive order, the order the archive is
// read in, once from start to end; the names that would clash in OUT are
// known first from a pass over the headers alone.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tree/archive_reader.hpp"
#include "tree/figure_step.hpp"
#include "tree/walk.hpp"

namespace figconv::tree {

struct ArchiveItem {
  TreeItem item;                               // item.folder is none
  std::shared_ptr<const MemberFigure> member;  // of a figure to convert
};
using ArchiveItemVisitor = std::function<bool(ArchiveItem&&)>;

// Reads the archive from fd (a regular file open for reading at its start;
// archive: its stamp) and tells of its figures; visit returns false to end.
// When the archive was read to its end without a failure and visit never
// ended it, folderDone is told of each folder that the members' paths
// hold, those below a folder before it and the archive's top ("") last.
// clashes: as WalkOptions::clashes. False, with why, when the file is no
// archive of the formats read.
bool walkArchive(int fd, const FileStamp& archive, const ArchiveOptions& options, bool clashes,
                 const ArchiveItemVisitor& visit, const FolderVisitor& folderDone,
                 std::string& why);

}  // namespace figconv::tree
