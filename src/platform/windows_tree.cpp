// The tree services on Windows: not yet there. Every call that would touch
// the file system fails with ERROR_CALL_NOT_IMPLEMENTED, so that figtool
// batch on Windows ends at once with "cannot open SRC: ..." instead of
// writing into a tree without the guarantees of the POSIX layer (no
// following of reparse points, exclusive creation, the lock). The requests
// to end the run come from the console's handler, as for a conversion.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/tree_system.hpp"

namespace figconv {

namespace {
constexpr int NotImplemented = ERROR_CALL_NOT_IMPLEMENTED;
}

ErrorClass classifyError(int error) {
  switch (error) {
    case 0: return ErrorClass::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorClass::notFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrorClass::exists;
    case ERROR_DIRECTORY: return ErrorClass::notFolder;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ErrorClass::noRoom;
    case ERROR_TOO_MANY_OPEN_FILES: return ErrorClass::tooManyFiles;
    default: return ErrorClass::other;
  }
}

std::string errorName(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND: return "ERROR_PATH_NOT_FOUND";
    case ERROR_ACCESS_DENIED: return "ERROR_ACCESS_DENIED";
    case ERROR_CALL_NOT_IMPLEMENTED: return "ERROR_CALL_NOT_IMPLEMENTED";
    default: return "ERROR_" + std::to_string(error);
  }
}

std::string errorWords(int error) {
  if (error == NotImplemented) return "figtool batch is not available on Windows yet";
  char text[256] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? errorName(error) : words;
}

int openFolderPath(const std::string&, FolderHandle&) { return NotImplemented; }
int makeFolderPath(const std::string&, bool& made) {
  made = false;
  return NotImplemented;
}
int openSubfolder(FolderHandle, const std::string&, FolderHandle&) { return NotImplemented; }
int makeSubfolder(FolderHandle, const std::string&) { return NotImplemented; }
void closeFolder(FolderHandle) {}
int listFolder(FolderHandle, std::vector<FolderEntry>&) { return NotImplemented; }
int stampOfEntry(FolderHandle, const std::string&, bool, FileStamp&) { return NotImplemented; }
int stampOfFile(FileHandle, FileStamp&) { return NotImplemented; }
int openFileForReading(FolderHandle, const std::string&, bool, FileHandle&, FileStamp&,
                       bool& notRegular) {
  notRegular = false;
  return NotImplemented;
}
int createFileExclusively(FolderHandle, const std::string&, FileHandle&) { return NotImplemented; }
int writeWholly(FileHandle, const char*, std::size_t) { return NotImplemented; }
int closeFile(FileHandle) { return NotImplemented; }
int readSmallFile(FolderHandle, const std::string&, std::size_t, std::string& text) {
  text.clear();
  return NotImplemented;
}
int renameEntry(FolderHandle, const std::string&, const std::string&) { return NotImplemented; }
int removeEntry(FolderHandle, const std::string&) { return NotImplemented; }
int lockTree(FolderHandle, const std::string&, TreeLock&, bool& heldElsewhere, long& heldBy) {
  heldElsewhere = false;
  heldBy = 0;
  return NotImplemented;
}
void unlockTree(TreeLock& lock) { lock.file = -1; }
long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }
std::string searchPathOfFolder(FolderHandle) { return {}; }
void startWatchingForEnd() {}
void stopWatchingForEnd() {}
bool endRequested() { return false; }

}  // namespace figconv
