// Archives as a run of the tree meets them: SRC itself when it is an
// archive file, and the archive files below a SRC folder that the walk
// tells of (WalkOptions::archives). Each is opened as batch opens files and
// read from its descriptor once, its figures placed below the folder of
// OUT that stands for it. figtool batch (runBatchTree) and the library's
// run in pieces (tree/spread.hpp) both take these steps. In a build without
// archives the archives are refused, with words that say so.
#pragma once

#include <cstdint>
#include <string>

#include "tree/archive_walk.hpp"
#include "tree/walk.hpp"

namespace figconv::tree {

// What SRC names for a run: a folder, or a regular file (a link at its end
// followed: the user named it) whose content is an archive the tree reads.
enum class SourceKind { folder, archive };

// 0, or StatusUsage with the message for a person (without "figtool batch:
// "): SRC does not exist, is neither a folder nor an archive, or is a
// regular file and this build reads no archives.
int sourceKindOf(const std::string& source, SourceKind& kind, std::string& message);

// The words for SRC, a regular file, in a build without archives; and for
// SRC that is neither a folder nor an archive of the formats read.
std::string noArchiveSupportMessage(const std::string& source);
std::string notFolderOrArchiveMessage(const std::string& source);

// Whether the file at path (a link at its end followed) is an archive of
// the formats read; false in a build without archives.
bool isArchiveFile(const std::string& path);

// Opens SRC, an archive file, as batch opens it (a link at its end
// followed), with its stamp: 0, or the status with the message
// (StatusNotConverted: it cannot be opened; StatusUsage in a build without
// archives).
int openSourceArchive(const std::string& source, FileHandle& file, FileStamp& stamp,
                      std::string& message);

// Opens the archive file of a walk's item (item.archive) in its folder, no
// link followed: true; false with row set to the item's row (not_read, or
// skipped not_regular_file).
bool openArchiveItem(const TreeItem& item, FileHandle& file, FileStamp& stamp, TreeItem& row);

// How a run reads its archives.
struct ArchiveReading {
  std::string memberNames = "auto";  // how member names are read (tree/archive_names.hpp)
  std::uint64_t limit = 0;           // the decompressed bytes' limit; 0: the default
};

// The figures of the archive open as file (stamp: its own) as walkArchive
// tells them (tree/archive_walk.hpp), with below ("" for SRC itself, or
// "a/b.zip/") before their paths and their folders'. False, with why, when
// the file is no archive of the formats read (or the build reads none).
bool walkArchiveBelow(FileHandle file, const FileStamp& stamp, const ArchiveReading& reading,
                      const std::string& below, const ArchiveItemVisitor& visit,
                      const FolderVisitor& folderDone, std::string& why);

}  // namespace figconv::tree
