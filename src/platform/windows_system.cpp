// The operating-system layer on Windows.
//
// Windows keeps the command line as one text, and its paths use "\" between
// directories and compare names without regard to case, as on the system the
// figure files come from: the command line behind the program's name is taken
// byte for byte, and a figure path names what the same bytes name to the
// "A" functions (so a Shift-JIS name stays a Shift-JIS name on a Japanese
// system). The path is converted from the ANSI code page as those functions
// do, but handed to the "W" functions as an absolute path with the prefix
// \\?\ (see extendedLengthPath), so that a figure whose full path is longer
// than MAX_PATH is found.
//
// Standard output is written with WriteFile on the standard output handle,
// never through the C runtime, so no line end is ever translated.
//
// Ctrl-C and Ctrl-Break arrive on a thread of their own; the handler only
// counts them, and the run looks at the count when each system call returns.
// Device errors (a drive that is not ready, a missing disk) fail the call at
// once instead of asking the user.
#include "platform/windows_api.hpp"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/host_files.hpp"
#include "platform/host_system.hpp"
#include "platform/io_state.hpp"
#include "platform/windows_error.hpp"

namespace figconv {

namespace {

std::atomic<int> interruptCount{0};

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // Saturating, so that a flood of interrupts never wraps to "none".
  int seen = interruptCount.load();
  while (seen < 1000 && !interruptCount.compare_exchange_weak(seen, seen + 1)) {
  }
  return TRUE;
}

HANDLE toHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle toFileHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// The largest piece that one ReadFile or WriteFile is given.
constexpr std::size_t MaxTransfer = 0x40000000;

DWORD pieceSize(std::size_t remaining) {
  return static_cast<DWORD>(remaining < MaxTransfer ? remaining : MaxTransfer);
}

}  // namespace

// A path in the ANSI code page as the wide functions take it (see
// extendedLengthPath); a path that cannot be made absolute is handed over
// as it is, and the call reports what is wrong with it.
std::wstring widePathOf(const std::string& path) {
  if (path.empty() || path.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(path.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), length);
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return wide;
  full.resize(written);
  return extendedLengthPath(full);
}

std::wstring extendedLengthPath(std::wstring_view fullPath) {
  // Already without a length limit (\\?\, \??\), or a device (\\.\NUL,
  // which the full path of a reserved name such as NUL is): as it is.
  if (fullPath.substr(0, 4) == L"\\\\?\\" || fullPath.substr(0, 4) == L"\\??\\" ||
      fullPath.substr(0, 4) == L"\\\\.\\") {
    return std::wstring(fullPath);
  }
  // A share, \\server\share\...: \\?\UNC\server\share\...
  if (fullPath.substr(0, 2) == L"\\\\") {
    return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
  }
  return L"\\\\?\\" + std::wstring(fullPath);
}

std::uint16_t hostErrorNumber(unsigned long error) {
  // Windows' own error numbers up to 255 are those of the system the figure
  // files come from (2 file not found, 3 path not found, 4 too many open
  // files, 5 access denied, 6 invalid handle, 32 sharing violation, ...), so
  // they are reported as they are. The device errors 19 to 31 (write
  // protected, unknown unit, not ready, ..., general failure) are the
  // run-time errors 150 to 162, and a full disk is a short write.
  constexpr DWORD FirstDeviceError = ERROR_WRITE_PROTECT;  // 19
  constexpr DWORD LastDeviceError = ERROR_GEN_FAILURE;     // 31
  constexpr std::uint16_t DeviceErrorBase = 150;
  constexpr std::uint16_t GeneralFailure = 162;
  if (error == ERROR_SUCCESS) return 0;
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return ShortWriteError;
  if (error >= FirstDeviceError && error <= LastDeviceError) {
    return static_cast<std::uint16_t>(DeviceErrorBase + (error - FirstDeviceError));
  }
  if (error <= 255) return static_cast<std::uint16_t>(error);
  return GeneralFailure;
}

namespace {

// The C library's error number (errno value) of a failed open, as the C
// run-time gives it for the system's code.
int errnoOfOpenError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED: return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
  }
}

}  // namespace

HostOpenResult openHostFile(const std::string& path) {
  const std::wstring wide = widePathOf(path);
  // A folder is refused by its attributes: CreateFileW would only say
  // "access denied" for it.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {{-1, hostErrorNumber(ERROR_ACCESS_DENIED), "a folder, not a file", true}, EISDIR};
  }
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return {{-1, hostErrorNumber(error)}, errnoOfOpenError(error)};
  }
  // Only disk files are read: a device or a pipe could make the load endless.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return {{-1, hostErrorNumber(ERROR_ACCESS_DENIED), "not a disk file", true}, EINVAL};
  }
  return {{toFileHandle(file), 0}, 0};
}

std::uint16_t errnoErrorNumber(int error) {
  // A write callback's errno value stands for the system's code that the
  // program would have met: a pipe that nobody reads is ERROR_NO_DATA (232)
  // here, as figconv.exe reports it; EIO and every number without a code of
  // its own is a general failure (162).
  switch (error) {
    case 0: return 0;
    case ENOENT: return hostErrorNumber(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG: return hostErrorNumber(ERROR_PATH_NOT_FOUND);
    case EMFILE:
    case ENFILE: return hostErrorNumber(ERROR_TOO_MANY_OPEN_FILES);
    case EACCES:
    case EPERM:
    case EISDIR: return hostErrorNumber(ERROR_ACCESS_DENIED);
    case EBADF: return hostErrorNumber(ERROR_INVALID_HANDLE);
    case ENOMEM: return hostErrorNumber(ERROR_NOT_ENOUGH_MEMORY);
    case EINVAL: return hostErrorNumber(ERROR_INVALID_ACCESS);
    case EROFS: return hostErrorNumber(ERROR_WRITE_PROTECT);
    case ENXIO:
    case ENODEV: return hostErrorNumber(ERROR_NOT_READY);
    case EPIPE: return hostErrorNumber(ERROR_NO_DATA);
    case ENOSPC:
    case EFBIG: return hostErrorNumber(ERROR_DISK_FULL);
    default: return hostErrorNumber(ERROR_GEN_FAILURE);
  }
}

std::string_view commandTail(std::string_view commandLine) {
  // The program's name is skipped as Windows does it: a name that starts with
  // a quote runs to the closing quote, any other to the first blank or tab.
  std::size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    end = commandLine.find('"', 1);
    end = end == std::string_view::npos ? commandLine.size() : end + 1;
  } else {
    while (end < commandLine.size() && commandLine[end] != ' ' && commandLine[end] != '\t') ++end;
  }
  return commandLine.substr(end);
}

void useBinaryStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::string hostCommandLine(int, char**) {
  const char* line = ::GetCommandLineA();
  if (line == nullptr) return {};
  return std::string(commandTail(std::string_view(line, std::strlen(line))));
}

struct HostSystem::State {
  UINT previousErrorMode = 0;
  bool handlerInstalled = false;
  bool catchInterrupts = true;
  std::string root;  // "" or the directory that relative paths start from, with its "\"

  // A relative path below the root directory; one that starts at a drive or
  // at the top of one is where it says.
  std::string within(const std::string& path) const {
    const bool absolute = (!path.empty() && (path[0] == '\\' || path[0] == '/')) ||
                          (path.size() >= 2 && path[1] == ':');
    return root.empty() || absolute ? path : root + path;
  }
};

HostSystem::HostSystem(const HostSettings& settings) : state_(std::make_unique<State>()) {
  if (!settings.directory.empty()) {
    state_->root = settings.directory;
    if (state_->root.back() != '\\' && state_->root.back() != '/') state_->root += '\\';
  }
  state_->catchInterrupts = settings.catchInterrupts;
  state_->previousErrorMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ::SetErrorMode(state_->previousErrorMode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (settings.catchInterrupts) {
    state_->handlerInstalled = ::SetConsoleCtrlHandler(onConsoleControl, TRUE) != FALSE;
  }
}

HostSystem::~HostSystem() {
  if (state_->handlerInstalled) ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  ::SetErrorMode(state_->previousErrorMode);
}

AttributeResult HostSystem::queryAttributes(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widePathOf(state_->within(path)).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  return {true, static_cast<std::uint8_t>(
                    (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? AttributeDirectory : 0)};
}

OpenResult HostSystem::openForReading(const std::string& path) {
  const HANDLE file = ::CreateFileW(widePathOf(state_->within(path)).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {-1, hostErrorNumber(::GetLastError())};
  // Only disk files are read: a device or a pipe could make the load endless.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return {-1, hostErrorNumber(ERROR_ACCESS_DENIED), "not a disk file", true};
  }
  return {toFileHandle(file), 0};
}

ReadResult HostSystem::read(FileHandle file, std::uint8_t* target, std::size_t count) {
  ReadResult result;
  while (result.count < count) {
    DWORD got = 0;
    if (!::ReadFile(toHandle(file), target + result.count, pieceSize(count - result.count), &got,
                    nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      result.error = hostErrorNumber(error);
      return result;
    }
    if (got == 0) break;  // the end of the file
    result.count += got;
  }
  return result;
}

EndOfFileResult HostSystem::endOfFile(FileHandle file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(toHandle(file), &size)) return {true, hostErrorNumber(::GetLastError())};
  LARGE_INTEGER here{};
  LARGE_INTEGER nowhere{};
  if (!::SetFilePointerEx(toHandle(file), nowhere, &here, FILE_CURRENT)) {
    return {true, hostErrorNumber(::GetLastError())};
  }
  return {here.QuadPart >= size.QuadPart, 0};
}

std::uint16_t HostSystem::close(FileHandle file) {
  if (!::CloseHandle(toHandle(file))) return hostErrorNumber(::GetLastError());
  return 0;
}

WriteResult HostSystem::writeStandardOutput(const std::uint8_t* data, std::size_t count) {
  const int interruptsBefore = interruptCount.load();
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  WriteResult result;
  while (result.stored < count) {
    const DWORD asked = pieceSize(count - result.stored);
    DWORD put = 0;
    if (!::WriteFile(output, data + result.stored, asked, &put, nullptr)) {
      const DWORD error = ::GetLastError();
      result.stored += put;
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        result.full = true;
      } else {
        // ERROR_NO_DATA and ERROR_BROKEN_PIPE: nobody reads the pipe any more.
        result.error = hostErrorNumber(error);
      }
      return result;
    }
    result.stored += put;
    if (put < asked) {
      // A write that stores less than it was given: the destination is full,
      // unless the user's interrupt cut the call short.
      if (interruptCount.load() != interruptsBefore) {
        result.interrupted = true;
      } else {
        result.full = true;
      }
      return result;
    }
  }
  return result;
}

bool HostSystem::standardOutputIsCharacterDevice() {
  return ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

std::int64_t HostSystem::fileSize(FileHandle file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(toHandle(file), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

bool HostSystem::interruptRequested() {
  return state_->catchInterrupts && interruptCount.load() != 0;
}

bool HostSystem::standardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

void HostSystem::writeStandardError(const char* text, std::size_t count) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  while (count > 0) {
    DWORD put = 0;
    if (!::WriteFile(error, text, pieceSize(count), &put, nullptr) || put == 0) return;
    text += put;
    count -= put;
  }
}

}  // namespace figconv
