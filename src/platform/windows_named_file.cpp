// Named files on Windows: the path's bytes as the "A" functions take them
// (no figure-name rules); a reparse point at its end (a symbolic link or a
// junction) stands for a link.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/named_file.hpp"
#include "platform/windows_error.hpp"

namespace figconv {

PathType pathTypeOf(const std::string& path, bool followLinks) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathType::missing;
  if (!followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathType::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathType::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathType::other;
  return PathType::regularFile;
}

OpenResult openNamedFile(const std::string& path, bool followLinks) {
  if (!followLinks && pathTypeOf(path, false) == PathType::link) {
    return {-1, hostErrorNumber(ERROR_ACCESS_DENIED), "a symbolic link, not followed", true};
  }
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {-1, hostErrorNumber(::GetLastError())};
  // Only disk files are read: a device or a pipe could make the load endless.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return {-1, hostErrorNumber(ERROR_ACCESS_DENIED), "not a disk file", true};
  }
  return {reinterpret_cast<FileHandle>(file), 0};
}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace figconv
