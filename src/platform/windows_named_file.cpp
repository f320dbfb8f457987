// Named files on Windows: the path's bytes in the ANSI code page, as the
// "A" functions take them (no figure-name rules), opened by their absolute
// \\?\ path as a figure is (paths longer than MAX_PATH too); a reparse
// point at its end (a symbolic link or a junction) stands for a link, and
// is opened as itself, never followed, unless links are followed.
#include "platform/named_file.hpp"
#include "platform/windows_api.hpp"
#include "platform/windows_error.hpp"

namespace figconv {

PathType pathTypeOf(const std::string& path, bool followLinks) {
  const DWORD attributes = ::GetFileAttributesW(widePathOf(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathType::missing;
  if (!followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathType::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathType::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathType::other;
  return PathType::regularFile;
}

OpenResult openNamedFile(const std::string& path, bool followLinks) {
  return openNamedWidePath(widePathOf(path), followLinks);
}

OpenResult openNamedWidePath(const std::wstring& path, bool followLinks) {
  const OpenResult link{-1, hostErrorNumber(ERROR_ACCESS_DENIED), "a symbolic link, not followed",
                        true};
  const HANDLE file = ::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      followLinks ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {-1, hostErrorNumber(::GetLastError())};
  // The entry that was opened, not the one a look before the open saw.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!followLinks && ::GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(file);
    return link;
  }
  // Only disk files are read: a device or a pipe could make the load endless.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return {-1, hostErrorNumber(ERROR_ACCESS_DENIED), "not a disk file", true};
  }
  return {reinterpret_cast<FileHandle>(file), 0};
}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace figconv
