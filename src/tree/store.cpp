#include "tree/store.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tree/names.hpp"
#include "tree/output_folders.hpp"

namespace figconv::tree {

namespace {

// Shared by the threads of the process; being atomic, it never hands the same number to two of
// them.
std::atomic<std::uint64_t> temporaryCount{0};
constexpr int MaxTemporaryTries = 100;

int writeAndClose(FileHandle file, const char* data, std::size_t size) {
  const int error = writeWholly(file, data, size);
  const int closed = closeFile(file);
  // The file is closed even after a failed write, and the first error is the one told. An error of
  // the close counts too, as some file systems report a failed write only then.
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
    // Success ends the loop as well as any other error; only a taken name is worth another try.
    // After the last try the caller gets that error.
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

namespace {

// Removes the temporary files in folder (at path below the top, "a/b";
// "" for the top) and below it. A folder that cannot be listed or opened
// goes into missed, by its path, when there is one; it is passed over
// otherwise. With subfolders, the names of folder's own folders go there
// instead of being swept.
std::size_t sweepTemporaries(FolderHandle folder, const std::string& path,
                             std::vector<std::string>* missed,
                             std::vector<std::string>* subfolders = nullptr) {
  std::vector<FolderEntry> entries;
  if (listFolder(folder, entries) != 0) {
    if (missed != nullptr) missed->push_back(path);
    return 0;
  }
  std::size_t removed = 0;
  for (const FolderEntry& entry : entries) {
    if (entry.type == EntryType::folder) {
      if (subfolders != nullptr) {
        subfolders->push_back(entry.name);
        continue;
      }
      const std::string below = path.empty() ? entry.name : path + "/" + entry.name;
      FolderHandle handle = NoFolder;
      if (openSubfolder(folder, entry.name, handle) == 0) {
        removed += sweepTemporaries(handle, below, missed);
        closeFolder(handle);
      } else if (missed != nullptr) {
        missed->push_back(below);
      }
    } else if (isTemporaryName(entry.name) && removeEntry(folder, entry.name) == 0) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace

std::size_t removeTemporariesBelow(const SharedFolder& top, unsigned threads) {
  const FolderHandle folder = top->handle();
  if (threads <= 1) return sweepTemporaries(folder, "", nullptr);
  std::vector<std::string> folders;
  std::atomic<std::size_t> removed{sweepTemporaries(folder, "", nullptr, &folders)};
  std::atomic<std::size_t> next{0};
  std::mutex missedMutex;
  std::vector<std::string> missed;
  const auto sweep = [&] {
    std::vector<std::string> mine;
    for (std::size_t i = next++; i < folders.size(); i = next++) {
      FolderHandle below = NoFolder;
      if (openSubfolder(folder, folders[i], below) != 0) {
        mine.push_back(folders[i]);
        continue;
      }
      removed += sweepTemporaries(below, folders[i], &mine);
      closeFolder(below);
    }
    std::lock_guard<std::mutex> lock(missedMutex);
    missed.insert(missed.end(), mine.begin(), mine.end());
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads && t < folders.size(); ++t) helpers.emplace_back(sweep);
  } catch (const std::system_error&) {
    // fewer threads
  }
  sweep();
  for (std::thread& helper : helpers) helper.join();
  // With the threads' descriptors free again, one at a time as a single
  // sweep would have gone.
  for (const std::string& path : missed) {
    SharedFolder below;
    if (openFolderBelow(top, path, below) == 0)
      removed += sweepTemporaries(below->handle(), "", nullptr);
  }
  return removed;
}

}  // namespace figconv::tree
