#include "tree/store.hpp"

#include <atomic>
#include <vector>

#include "tree/names.hpp"

namespace figconv::tree {

namespace {

std::atomic<std::uint64_t> temporaryCount{0};
constexpr int MaxTemporaryTries = 100;

int writeAndClose(FileHandle file, const char* data, std::size_t size) {
  const int error = writeWholly(file, data, size);
  const int closed = closeFile(file);
  return error != 0 ? error : closed;
}

}  // namespace

std::string newTemporaryName() {
  std::string name(TemporaryPrefix);
  name += std::to_string(currentProcessId());
  name += '-';
  name += std::to_string(temporaryCount.fetch_add(1));
  // A part nobody can foretell, so that names planted in advance are not
  // met (without a source of such numbers, the count alone).
  unsigned char random[8];
  if (randomBytes(random, sizeof random) == 0) {
    static constexpr char Hex[] = "0123456789abcdef";
    name += '-';
    for (const unsigned char byte : random) {
      name += Hex[byte >> 4];
      name += Hex[byte & 0xF];
    }
  }
  name += TemporarySuffix;
  return name;
}

int createTemporaryFile(FolderHandle folder, std::string& name, FileHandle& file) {
  int error = 0;
  for (int attempt = 0; attempt < MaxTemporaryTries; ++attempt) {
    name = newTemporaryName();
    error = createFileExclusively(folder, name, file);
    if (classifyError(error) != ErrorClass::exists) break;
  }
  return error;
}

int replaceFile(FolderHandle folder, const std::string& name, const char* data, std::size_t size,
                bool mayExist) {
  return replaceFile(folder, name, data, size, mayExist, nullptr);
}

int replaceFile(FolderHandle folder, const std::string& name, const char* data, std::size_t size,
                bool mayExist, const std::function<int(const FileStamp&)>& beforeRename) {
  std::string temporary;
  FileHandle file = -1;
  int error = createTemporaryFile(folder, temporary, file);
  if (error != 0) return error;
  if (beforeRename) {
    error = writeWholly(file, data, size);
    FileStamp stamp;
    if (error == 0) error = stampOfFile(file, stamp);
    const int closed = closeFile(file);
    if (error == 0) error = closed;
    if (error == 0) {
      try {
        error = beforeRename(stamp);
      } catch (...) {  // out of memory: no temporary stays
        removeEntry(folder, temporary);
        throw;
      }
    }
  } else {
    error = writeAndClose(file, data, size);
  }
  if (error == 0) {
    // A folder at the name stays: removeEntry never removes one, and the
    // rename then fails.
    if (mayExist) removeEntry(folder, name);
    error = renameEntry(folder, temporary, name);
    if (error == 0) return 0;
  }
  removeEntry(folder, temporary);
  return error;
}

int writeNewFile(FolderHandle folder, const std::string& name, const char* data, std::size_t size,
                 bool mayExist) {
  if (mayExist) removeEntry(folder, name);
  FileHandle file = -1;
  int error = createFileExclusively(folder, name, file);
  // Something took the name after all: it goes (a link itself, never what
  // it points to), and the file is made anew; again while another writer of
  // the same file (a second attempt at the same figure, overlapping the
  // first) makes it between the removal and the creation.
  for (int attempt = 0; classifyError(error) == ErrorClass::exists && attempt < MaxTemporaryTries;
       ++attempt) {
    removeEntry(folder, name);
    error = createFileExclusively(folder, name, file);
  }
  if (error != 0) return error;
  error = writeAndClose(file, data, size);
  if (error != 0) removeEntry(folder, name);
  return error;
}

std::size_t removeTemporariesBelow(FolderHandle folder) {
  std::vector<FolderEntry> entries;
  listFolder(folder, entries);
  std::size_t removed = 0;
  for (const FolderEntry& entry : entries) {
    if (entry.type == EntryType::folder) {
      FolderHandle below = NoFolder;
      if (openSubfolder(folder, entry.name, below) == 0) {
        removed += removeTemporariesBelow(below);
        closeFolder(below);
      }
    } else if (isTemporaryName(entry.name) && removeEntry(folder, entry.name) == 0) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace figconv::tree
