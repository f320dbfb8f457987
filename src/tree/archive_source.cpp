/*
 * Tells whether a source path is a folder or an archive, opens archives, and passes their figures
 * on to a run. For SRC itself, sourceKindOf comes first and openSourceArchive then opens the file
 * anew; an archive met below SRC goes through openArchiveItem. Either way the open handle and its
 * stamp go to walkArchiveBelow, which leaves closing the handle to its caller.
 */
#include "tree/archive_source.hpp"

#include "platform/named_file.hpp"
#include "tree/archive_names.hpp"
#include "tree/kinds.hpp"
#include "tree/names.hpp"
#ifdef FIGCONV_HAS_ARCHIVES
#include "tree/archive_figures.hpp"
#endif

namespace figconv::tree {

std::string noArchiveSupportMessage(const std::string& source) {
  return source +
         " is not a directory (figtool was built without archive support, and reads no archives)";
}

std::string notFolderOrArchiveMessage(const std::string& source) {
  return source +
         " is not a directory or an archive that figtool reads (LHA, ZIP, or tar, plain or with "
         "gzip, bzip2, xz or zstd)";
}

bool isArchiveFile(const std::string& path) {
#ifdef FIGCONV_HAS_ARCHIVES
  const OpenResult opened = openNamedFile(path, true);
  // A file that cannot be opened counts as no archive, so sourceKindOf answers with the general
  // refusal and the cause of the error is not told.
  if (opened.error != 0) return false;
  const bool archive = isArchive(static_cast<int>(opened.handle));
  closeFile(opened.handle);
  return archive;
#else
  (void)path;
  return false;
#endif
}

int sourceKindOf(const std::string& source, SourceKind& kind, std::string& message) {
  // Set before any check, so kind reads folder even when a status other than 0 is returned; look
  // at the status first.
  kind = SourceKind::folder;
  switch (pathTypeOf(source, true)) {
    case PathType::missing: message = source + " does not exist"; return StatusUsage;
    case PathType::directory: return 0;
    case PathType::regularFile:
      // Asked before isArchiveFile, which is false for every file in such a build and would lead
      // to the wrong message.
      if (!archivesSupported()) {
        message = noArchiveSupportMessage(source);
        return StatusUsage;
      }
      if (isArchiveFile(source)) {
        kind = SourceKind::archive;
        return 0;
      }
      break;
    default: break;
  }
  message = notFolderOrArchiveMessage(source);
  return StatusUsage;
}

int openSourceArchive(const std::string& source, FileHandle& file, FileStamp& stamp,
                      std::string& message) {
#ifdef FIGCONV_HAS_ARCHIVES
  const OpenResult opened = openNamedFile(source, true);
  if (opened.error != 0) {
    message = "cannot open " + source +
              (opened.reason != nullptr ? ": " + std::string(opened.reason) : "");
    return StatusNotConverted;
  }
  file = opened.handle;
  if (const int error = stampOfFile(file, stamp); error != 0) {
    closeFile(file);
    // Run::run closes its archive handle when it is 0 or more, so -1 keeps it from closing this
    // one twice.
    file = -1;
    message = "cannot open " + source + ": " + errorWords(error);
    return StatusNotConverted;
  }
  return 0;
#else
  (void)file, (void)stamp;
  message = source + ": figtool was built without archive support";
  return StatusUsage;
#endif
}

bool openArchiveItem(const TreeItem& item, FileHandle& file, FileStamp& stamp, TreeItem& row) {
  bool notRegular = false;
  const int error =
      openFileForReading(item.folder->handle(), item.name, false, file, stamp, notRegular);
  if (error == 0) return true;
  row = item;
  row.archive = false;
  row.kind = notRegular ? FigureKind::skipped : FigureKind::notRead;
  row.reason = notRegular ? std::string(reason::NotRegularFile) : errorName(error);
  return false;
}

bool walkArchiveBelow(FileHandle file, const FileStamp& stamp, const ArchiveReading& reading,
                      const std::string& below, const ArchiveItemVisitor& visit,
                      const FolderVisitor& folderDone, std::string& why) {
#ifdef FIGCONV_HAS_ARCHIVES
  ArchiveOptions options;
  // A name that memberNamesNamed does not know leaves the default of ArchiveOptions in place.
  if (const auto names = memberNamesNamed(reading.memberNames)) options.names = *names;
  if (reading.limit != 0) options.limit = reading.limit;
  return walkArchive(
      static_cast<int>(file), stamp, options, true,
      [&](ArchiveItem&& next) {
        TreeItem& item = next.item;
        if (!below.empty()) {
          item.relativeFolder = below + item.relativeFolder;
          // With below "a/b.zip/", "c/d.fgz" becomes "a/b.zip/c/d.fgz", while the row of the
          // archive's top, "./", becomes "a/b.zip/" and not "a/b.zip/./".
          item.relativePath = item.relativePath == "./" ? below : below + item.relativePath;
          // Made again because walkArchive derived it from the path without below, and the
          // manifest's rows are sorted by it.
          item.listedPath = manifestPath(item.relativePath);
        }
        return visit(std::move(next));
      },
      [&](const ListedFolder& listed) {
        ListedFolder placed = listed;
        placed.relativeFolder = below + listed.relativeFolder;
        folderDone(placed);
      },
      why);
#else
  (void)file, (void)stamp, (void)reading, (void)below, (void)visit, (void)folderDone;
  why = "figtool was built without archive support";
  return false;
#endif
}

}  // namespace figconv::tree
