// The tree services on Windows.
//
// Windows has no openat: a file is opened by its path. Every folder of the
// tree is therefore kept open, as a handle, for as long as anything below
// it is worked on, beside its full path in the \\?\ form (so that paths of
// any length work, and no name is reinterpreted: a device name such as
// NUL.fgz, trailing dots and blanks are names like any other). A folder is
// opened without FILE_SHARE_DELETE, so that while the handle is held no
// process can rename or remove it, nor a folder above it (a folder with an
// open entry cannot be renamed): the path of a folder held open names that
// folder and no other, and a name below it is reached through that folder.
//
// No reparse point (symbolic link, junction, mount point) is followed below
// the folder the user named: every entry is opened with
// FILE_FLAG_OPEN_REPARSE_POINT, which opens the reparse point itself, and
// its attributes are checked on the handle before it is used. New files
// are made with CREATE_NEW, which fails on any entry of the name (a
// reparse point or a hard link included), and take their final names by
// MoveFileExW within their folder. The lock is LockFileEx on a byte far
// beyond the end of the lock file, so that the holder's process number at
// its start can be read by a second run.
//
// Names are bytes in the ANSI code page, as figconv takes its argument (see
// windows_system.cpp): an entry whose name has no such bytes is reported
// with nameLost, and never opened.
//
// Ctrl-C, Ctrl-Break and the closing of the console (or the end of the
// session) end a run as SIGINT, SIGTERM and SIGHUP do on POSIX systems.
// rand_s, the C runtime's unpredictable numbers, is declared only on request.
#ifndef _CRT_RAND_S
#define _CRT_RAND_S
#endif
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/tree_system.hpp"
#include "platform/windows_api.hpp"
#include "platform/windows_error.hpp"

namespace figconv {

namespace {

// Not in every SDK's headers.
constexpr DWORD ErrorStoppedOnSymlink = 681;       // ERROR_STOPPED_ON_SYMLINK
constexpr DWORD ErrorDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED

// The lock's byte: far beyond any end of the lock file, so that the bytes
// of the process number stay readable to the run that finds the lock taken.
constexpr DWORD LockOffsetHigh = 0x40000000;

int lastError() {
  const DWORD error = ::GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t fromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// The folders held open, with their full \\?\ paths.
std::mutex foldersMutex;
std::map<FolderHandle, std::wstring>& folderPaths() {
  static std::map<FolderHandle, std::wstring> paths;
  return paths;
}

bool pathOf(FolderHandle folder, std::wstring& path) {
  std::lock_guard<std::mutex> lock(foldersMutex);
  const auto found = folderPaths().find(folder);
  if (found == folderPaths().end()) return false;
  path = found->second;
  return true;
}

// The ANSI code page's bytes as UTF-16; false when they are none.
bool wideName(const std::string& bytes, std::wstring& wide) {
  wide.clear();
  if (bytes.empty()) return true;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(bytes.size());
  const int length =
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.assign(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
  return true;
}

// UTF-16 as the ANSI code page's bytes; false when a character has none
// (no "best fit" stands in for it: that would name another file).
bool narrowName(const std::wstring& wide, std::string& bytes) {
  bytes.clear();
  if (wide.empty()) return true;
  if (wide.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(wide.size());
  BOOL lost = FALSE;
  const UINT codePage = ::GetACP();
  // UTF-8 and the other code pages that take no default character.
  const bool takesDefault = codePage != CP_UTF8 && codePage != CP_UTF7;
  const DWORD flags = takesDefault ? WC_NO_BEST_FIT_CHARS : 0;
  const int length = ::WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr,
                                           takesDefault ? &lost : nullptr);
  if (length <= 0 || lost) return false;
  bytes.assign(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  std::wstring back;
  return wideName(bytes, back) && back == wide;
}

// The path of the entry name of folder: one component, never ".", "..",
// or anything with a separator, a drive's colon or a stream's.
int entryPath(FolderHandle folder, const std::string& name, std::wstring& path) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/:") != std::string::npos) {
    return ERROR_INVALID_NAME;
  }
  std::wstring wide;
  if (!wideName(name, wide)) return ERROR_NO_UNICODE_TRANSLATION;
  if (!pathOf(folder, path)) return ERROR_INVALID_HANDLE;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  path += wide;
  return 0;
}

// A path the user gave, in the ANSI code page, as an absolute \\?\ path.
int fullPath(const std::string& given, std::wstring& path) {
  std::wstring wide;
  if (given.empty()) return ERROR_PATH_NOT_FOUND;
  if (!wideName(given, wide)) return ERROR_NO_UNICODE_TRANSLATION;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return lastError();
  std::wstring full(needed, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return lastError();
  full.resize(written);
  path = extendedLengthPath(full);
  return 0;
}

// The length of the volume at the start of a \\?\ path, its last "\"
// included: \\?\C:\ or \\?\UNC\server\share\.
std::size_t volumeLength(const std::wstring& path) {
  const std::wstring share = L"\\\\?\\UNC\\";
  if (path.compare(0, share.size(), share) == 0) {
    const std::size_t server = path.find(L'\\', share.size());
    const std::size_t end = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
    return end == std::wstring::npos ? path.size() : end + 1;
  }
  return std::min<std::size_t>(path.size(), 7);  // a drive: seven characters
}

bool isLink(DWORD attributes, DWORD reparseTag) {
  // Name surrogates are the reparse points that stand for another entry:
  // symbolic links, junctions and mount points. Others (deduplicated or
  // cloud files) are files or folders as they say.
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparseTag);
}

// The reparse tag of an open entry that has the reparse attribute.
DWORD reparseTagOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return IO_REPARSE_TAG_SYMLINK;  // unknown: taken for a link
  }
  return tag.ReparseTag;
}

std::int64_t nanosecondsSinceEpoch(LARGE_INTEGER time) {
  // 100-nanosecond ticks since 1601-01-01.
  constexpr std::int64_t EpochTicks = 116444736000000000LL;
  return (static_cast<std::int64_t>(time.QuadPart) - EpochTicks) * 100;
}

int fillStamp(HANDLE handle, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return lastError();
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return lastError();
  }
  const DWORD attributes = info.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      isLink(attributes, reparseTagOf(handle))) {
    stamp.type = EntryType::link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    stamp.type = EntryType::folder;
  } else if (::GetFileType(handle) == FILE_TYPE_DISK && (attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
    stamp.type = EntryType::file;
  } else {
    stamp.type = EntryType::other;
  }
  stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  stamp.modified = nanosecondsSinceEpoch(basic.LastWriteTime);
  stamp.changed = nanosecondsSinceEpoch(basic.ChangeTime);
  stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.links = info.nNumberOfLinks;
  return 0;
}

// Opens the entry at path itself, never what a reparse point there stands
// for unless followLinks; folders too.
HANDLE openEntry(const std::wstring& path, DWORD access, bool followLinks) {
  return ::CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
}

// Opens a folder to keep: listed and named through, never renamed or
// removed while it is held (no FILE_SHARE_DELETE).
int holdFolder(const std::wstring& path, bool followLinks, FolderHandle& folder) {
  const HANDLE handle = ::CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  FileStamp stamp;
  int error = fillStamp(handle, stamp);
  if (error == 0 && stamp.type == EntryType::link) error = static_cast<int>(ErrorStoppedOnSymlink);
  if (error == 0 && stamp.type != EntryType::folder) error = ERROR_DIRECTORY;
  std::wstring held = path;
  if (error == 0 && followLinks) {
    // The folder itself, wherever the links that the user named lead.
    wchar_t final[32768];
    const DWORD length = ::GetFinalPathNameByHandleW(handle, final, 32768, VOLUME_NAME_DOS);
    if (length > 0 && length < 32768) held = extendedLengthPath(std::wstring(final, length));
  }
  if (error != 0) {
    ::CloseHandle(handle);
    return error;
  }
  folder = fromHandle(handle);
  std::lock_guard<std::mutex> lock(foldersMutex);
  folderPaths()[folder] = std::move(held);
  return 0;
}

std::atomic<int> endEvents{0};
bool watching = false;

BOOL WINAPI onEndEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (endEvents.load() < 1000) ++endEvents;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (endEvents.load() < 1000) ++endEvents;
      // The process ends when this returns: the run is given the time the
      // system allows to write its manifest and end by itself.
      ::Sleep(20000);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

ErrorClass classifyError(int error) {
  switch (static_cast<DWORD>(error)) {
    case 0: return ErrorClass::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorClass::notFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrorClass::exists;
    case ErrorStoppedOnSymlink: return ErrorClass::link;
    case ERROR_DIRECTORY: return ErrorClass::notFolder;
    case ErrorDirectoryNotSupported: return ErrorClass::isFolder;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return ErrorClass::noRoom;
    case ERROR_TOO_MANY_OPEN_FILES: return ErrorClass::tooManyFiles;
    default: return ErrorClass::other;
  }
}

std::string errorName(int error) {
  switch (static_cast<DWORD>(error)) {
#define FIGCONV_ERROR_NAME(e) \
  case e: return #e;
    FIGCONV_ERROR_NAME(ERROR_FILE_NOT_FOUND)
    FIGCONV_ERROR_NAME(ERROR_PATH_NOT_FOUND)
    FIGCONV_ERROR_NAME(ERROR_TOO_MANY_OPEN_FILES)
    FIGCONV_ERROR_NAME(ERROR_ACCESS_DENIED)
    FIGCONV_ERROR_NAME(ERROR_INVALID_HANDLE)
    FIGCONV_ERROR_NAME(ERROR_NOT_ENOUGH_MEMORY)
    FIGCONV_ERROR_NAME(ERROR_OUTOFMEMORY)
    FIGCONV_ERROR_NAME(ERROR_WRITE_PROTECT)
    FIGCONV_ERROR_NAME(ERROR_NOT_READY)
    FIGCONV_ERROR_NAME(ERROR_CRC)
    FIGCONV_ERROR_NAME(ERROR_SECTOR_NOT_FOUND)
    FIGCONV_ERROR_NAME(ERROR_WRITE_FAULT)
    FIGCONV_ERROR_NAME(ERROR_READ_FAULT)
    FIGCONV_ERROR_NAME(ERROR_GEN_FAILURE)
    FIGCONV_ERROR_NAME(ERROR_SHARING_VIOLATION)
    FIGCONV_ERROR_NAME(ERROR_LOCK_VIOLATION)
    FIGCONV_ERROR_NAME(ERROR_HANDLE_EOF)
    FIGCONV_ERROR_NAME(ERROR_HANDLE_DISK_FULL)
    FIGCONV_ERROR_NAME(ERROR_NOT_SUPPORTED)
    FIGCONV_ERROR_NAME(ERROR_BAD_NETPATH)
    FIGCONV_ERROR_NAME(ERROR_NETNAME_DELETED)
    FIGCONV_ERROR_NAME(ERROR_FILE_EXISTS)
    FIGCONV_ERROR_NAME(ERROR_INVALID_PARAMETER)
    FIGCONV_ERROR_NAME(ERROR_DISK_FULL)
    FIGCONV_ERROR_NAME(ERROR_CALL_NOT_IMPLEMENTED)
    FIGCONV_ERROR_NAME(ERROR_INVALID_NAME)
    FIGCONV_ERROR_NAME(ERROR_DIR_NOT_EMPTY)
    FIGCONV_ERROR_NAME(ERROR_BAD_PATHNAME)
    FIGCONV_ERROR_NAME(ERROR_ALREADY_EXISTS)
    FIGCONV_ERROR_NAME(ERROR_FILENAME_EXCED_RANGE)
    FIGCONV_ERROR_NAME(ERROR_FILE_TOO_LARGE)
    FIGCONV_ERROR_NAME(ERROR_DIRECTORY)
    FIGCONV_ERROR_NAME(ERROR_NO_UNICODE_TRANSLATION)
    FIGCONV_ERROR_NAME(ERROR_CANT_ACCESS_FILE)
    FIGCONV_ERROR_NAME(ERROR_CANT_RESOLVE_FILENAME)
#undef FIGCONV_ERROR_NAME
    case ErrorStoppedOnSymlink: return "ERROR_STOPPED_ON_SYMLINK";
    case ErrorDirectoryNotSupported: return "ERROR_DIRECTORY_NOT_SUPPORTED";
    default: return "ERROR_" + std::to_string(static_cast<DWORD>(error));
  }
}

std::string errorWords(int error) {
  char text[512] = {};
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                       sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  return words.empty() ? errorName(error) : words;
}

int openFolderPath(const std::string& path, FolderHandle& folder) {
  std::wstring full;
  if (const int error = fullPath(path, full); error != 0) return error;
  return holdFolder(full, true, folder);
}

int makeFolderPath(const std::string& path, bool& made) {
  made = false;
  std::wstring full;
  if (const int error = fullPath(path, full); error != 0) return error;
  // The folders from the first missing one down: the top is where the
  // attributes are found.
  std::vector<std::wstring> missing;
  std::wstring at = full;
  while (!at.empty() && at.back() == L'\\') at.pop_back();
  for (;;) {
    const DWORD attributes = ::GetFileAttributesW(at.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
      break;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return static_cast<int>(error);
    }
    missing.push_back(at);
    const std::size_t slash = at.find_last_of(L'\\');
    // Never above the volume (\\?\C:\ or \\?\UNC\server\share\), which is
    // taken to be there: making the folders below it tells if it is not.
    if (slash == std::wstring::npos || slash + 1 <= volumeLength(at)) break;
    at.resize(slash);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (::CreateDirectoryW(folder->c_str(), nullptr)) {
      made = folder + 1 == missing.rend();
      continue;
    }
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(folder->c_str());
    if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return static_cast<int>(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
    }
  }
  return 0;
}

int openSubfolder(FolderHandle parent, const std::string& name, FolderHandle& folder) {
  std::wstring path;
  if (const int error = entryPath(parent, name, path); error != 0) return error;
  return holdFolder(path, false, folder);
}

int openParentFolder(FolderHandle folder, FolderHandle& parent) {
  std::wstring path;
  if (!pathOf(folder, path)) return ERROR_INVALID_HANDLE;
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  const std::size_t slash = path.rfind(L'\\');
  // \\?\C: is a top: no folder above it (above a share's, the open fails).
  if (slash != std::wstring::npos && slash > 3) path.resize(slash);
  return holdFolder(path + L"\\", false, parent);
}

int makeSubfolder(FolderHandle parent, const std::string& name) {
  std::wstring path;
  if (const int error = entryPath(parent, name, path); error != 0) return error;
  return ::CreateDirectoryW(path.c_str(), nullptr) ? 0 : lastError();
}

void closeFolder(FolderHandle folder) {
  if (folder == NoFolder) return;
  {
    std::lock_guard<std::mutex> lock(foldersMutex);
    folderPaths().erase(folder);
  }
  ::CloseHandle(toHandle(folder));
}

int listFolder(FolderHandle folder, std::vector<FolderEntry>& entries) {
  std::wstring pattern;
  if (!pathOf(folder, pattern)) return ERROR_INVALID_HANDLE;
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0
                                                                         : static_cast<int>(error);
  }
  int error = 0;
  do {
    const std::wstring wide(found.cFileName);
    if (wide == L"." || wide == L"..") continue;
    FolderEntry entry;
    const DWORD attributes = found.dwFileAttributes;
    // dwReserved0 holds the reparse tag of a reparse point.
    if (isLink(attributes, found.dwReserved0)) {
      entry.type = EntryType::link;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.type = EntryType::folder;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      entry.type = EntryType::other;
    } else {
      entry.type = EntryType::file;
    }
    if (!narrowName(wide, entry.name)) {
      // The name as the code page shows it, for the manifest; it is
      // never opened.
      entry.nameLost = true;
      const int size = static_cast<int>(wide.size());
      const int length =
          ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
      entry.name.assign(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
      if (length > 0) {
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, entry.name.data(), length, nullptr,
                              nullptr);
      }
    }
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(search, &found));
  const DWORD last = ::GetLastError();
  if (last != ERROR_NO_MORE_FILES) error = static_cast<int>(last);
  ::FindClose(search);
  return error;
}

int stampOfEntry(FolderHandle folder, const std::string& name, bool followLinks, FileStamp& stamp) {
  std::wstring path;
  if (const int error = entryPath(folder, name, path); error != 0) return error;
  const HANDLE handle = openEntry(path, FILE_READ_ATTRIBUTES, followLinks);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  const int error = fillStamp(handle, stamp);
  ::CloseHandle(handle);
  return error;
}

int stampOfFile(FileHandle file, FileStamp& stamp) { return fillStamp(toHandle(file), stamp); }

int openFileForReading(FolderHandle folder, const std::string& name, bool followLinks,
                       FileHandle& file, FileStamp& stamp, bool& notRegular) {
  notRegular = false;
  std::wstring path;
  if (const int error = entryPath(folder, name, path); error != 0) return error;
  // Backup semantics, so that a folder opens and is told apart from a file
  // that may not be read.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN |
                                          (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                                      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  FileStamp opened;
  int error = fillStamp(handle, opened);
  if (error == 0 && opened.type == EntryType::link) error = static_cast<int>(ErrorStoppedOnSymlink);
  if (error == 0 && opened.type != EntryType::file) {
    notRegular = true;
    error = ERROR_INVALID_PARAMETER;
  }
  if (error != 0) {
    ::CloseHandle(handle);
    return error;
  }
  stamp = opened;
  file = fromHandle(handle);
  return 0;
}

OpenResult openFigureOfFolder(FolderHandle folder, const std::string& name) {
  std::wstring path;
  if (const int error = entryPath(folder, name, path); error != 0) {
    return {-1, hostErrorNumber(static_cast<unsigned long>(error))};
  }
  return openNamedWidePath(path, false);
}

int createFileExclusively(FolderHandle folder, const std::string& name, FileHandle& file) {
  std::wstring path;
  if (const int error = entryPath(folder, name, path); error != 0) return error;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  file = fromHandle(handle);
  return 0;
}

int writeWholly(FileHandle file, const char* data, std::size_t size) {
  constexpr std::size_t MaxPiece = 0x40000000;
  while (size > 0) {
    const DWORD asked = static_cast<DWORD>(size < MaxPiece ? size : MaxPiece);
    DWORD put = 0;
    if (!::WriteFile(toHandle(file), data, asked, &put, nullptr)) return lastError();
    if (put == 0) return ERROR_DISK_FULL;
    data += put;
    size -= put;
  }
  return 0;
}

int closeFile(FileHandle file) { return ::CloseHandle(toHandle(file)) ? 0 : lastError(); }

int readSmallFile(FolderHandle folder, const std::string& name, std::size_t limit,
                  std::string& text) {
  FileHandle file = -1;
  FileStamp stamp;
  bool notRegular = false;
  text.clear();
  if (const int error = openFileForReading(folder, name, false, file, stamp, notRegular);
      error != 0) {
    return error;
  }
  text.assign(limit + 1, '\0');
  std::size_t got = 0;
  int error = 0;
  while (got < text.size()) {
    DWORD n = 0;
    if (!::ReadFile(toHandle(file), text.data() + got, static_cast<DWORD>(text.size() - got), &n,
                    nullptr)) {
      error = lastError();
      break;
    }
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(toHandle(file));
  if (error == 0 && got > limit) error = ERROR_FILE_TOO_LARGE;
  text.resize(error == 0 ? got : 0);
  return error;
}

int readOpenFile(FileHandle file, std::size_t limit, std::string& text) {
  constexpr std::size_t Chunk = 64 * 1024;
  text.clear();
  for (;;) {
    const std::size_t got = text.size();
    text.resize(got + Chunk);
    DWORD n = 0;
    if (!::ReadFile(toHandle(file), text.data() + got, static_cast<DWORD>(Chunk), &n, nullptr)) {
      const int error = lastError();
      text.clear();
      return error;
    }
    text.resize(got + n);
    if (n == 0) return 0;
    if (text.size() > limit) {
      text.clear();
      return ERROR_FILE_TOO_LARGE;
    }
  }
}

int renameEntry(FolderHandle folder, const std::string& from, const std::string& to) {
  std::wstring source;
  std::wstring target;
  if (const int error = entryPath(folder, from, source); error != 0) return error;
  if (const int error = entryPath(folder, to, target); error != 0) return error;
  // Within one folder: a reparse point at the target is replaced itself.
  if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  const int error = lastError();
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return static_cast<int>(ErrorDirectoryNotSupported);
  }
  return error;
}

int removeEntry(FolderHandle folder, const std::string& name) {
  std::wstring path;
  if (const int error = entryPath(folder, name, path); error != 0) return error;
  // DeleteFileW removes a symbolic link itself, and never a folder.
  return ::DeleteFileW(path.c_str()) ? 0 : lastError();
}

int removeSubfolder(FolderHandle parent, const std::string& name) {
  std::wstring path;
  if (const int error = entryPath(parent, name, path); error != 0) return error;
  // RemoveDirectoryW removes a reparse point itself, never what it leads to.
  return ::RemoveDirectoryW(path.c_str()) ? 0 : lastError();
}

int lockTree(FolderHandle folder, const std::string& name, TreeLock& lock, bool& heldElsewhere,
             long& heldBy) {
  heldElsewhere = false;
  heldBy = 0;
  std::wstring path;
  if (const int error = entryPath(folder, name, path); error != 0) return error;
  // Not CREATE_NEW: the lock file stays from run to run, and removing it
  // would let two runs lock two different files of the same name.
  const HANDLE handle = ::CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  // A reparse point, or a file planted with other links, is written by no
  // one: the process number would land in a file outside the tree.
  FileStamp stamp;
  int error = fillStamp(handle, stamp);
  if (error == 0 && (stamp.type != EntryType::file || stamp.links != 1))
    error = ERROR_ACCESS_DENIED;
  if (error != 0) {
    ::CloseHandle(handle);
    return error;
  }
  OVERLAPPED at{};
  at.OffsetHigh = LockOffsetHigh;
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    error = lastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      heldElsewhere = true;
      char digits[32] = {};
      DWORD got = 0;
      OVERLAPPED start{};
      if (::ReadFile(handle, digits, sizeof digits - 1, &got, &start) && got > 0) {
        heldBy = std::strtol(digits, nullptr, 10);
      }
    }
    ::CloseHandle(handle);
    return error;
  }
  const std::string pid = std::to_string(currentProcessId()) + "\n";
  LARGE_INTEGER zero{};
  DWORD put = 0;
  if (!::SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle) ||
      !::WriteFile(handle, pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr)) {
    error = lastError();
    ::CloseHandle(handle);
    return error;
  }
  lock.file = fromHandle(handle);
  return 0;
}

void unlockTree(TreeLock& lock) {
  if (lock.file == -1) return;
  ::CloseHandle(toHandle(lock.file));  // the lock goes with the handle
  lock.file = -1;
}

long currentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

// A process's handles are bounded by its memory, not by a count to set.
std::size_t descriptorsAllowed() { return std::size_t{1} << 24; }

int randomBytes(void* bytes, std::size_t count) {
  auto* at = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    unsigned int value = 0;
    if (const errno_t error = ::rand_s(&value); error != 0) return ERROR_GEN_FAILURE;
    for (int i = 0; i < 4 && count > 0; ++i, --count) {
      *at++ = static_cast<unsigned char>(value >> (8 * i));
    }
  }
  return 0;
}

bool componentLeavesFolder(std::string_view component) {
  return component.find(':') != std::string_view::npos;
}

void settleLocalTimeZone() {}

void startWatchingForEnd() {
  endEvents = 0;
  watching = ::SetConsoleCtrlHandler(onEndEvent, TRUE) != FALSE;
}

void stopWatchingForEnd() {
  if (watching) ::SetConsoleCtrlHandler(onEndEvent, FALSE);
  watching = false;
}

bool endRequested() { return endEvents.load() != 0; }

}  // namespace figconv
