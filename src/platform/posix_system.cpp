// The operating-system layer on POSIX systems.
//
// Figure paths arrive with "\" between directories and are matched without
// regard to case, as on the system the figure files come from: a path
// component that does not exist with its exact bytes is looked up among the
// entries of its directory by its case-folded name. Each directory is listed
// at most once per run, so a search that tries the same directories again and
// again stays cheap.
//
// The user's interrupt (SIGINT) only sets a flag. The handler is installed
// without SA_RESTART, so a blocking call returns early and the run can end at
// that point. SIGPIPE is ignored: writing to a closed pipe is a refused write.
// SIGXFSZ is ignored as well: a write beyond the file-size limit then fails
// with EFBIG, a write refused for want of room, instead of killing the run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <vector>

#include "platform/dos_path.hpp"
#include "platform/host_files.hpp"
#include "platform/host_system.hpp"
#include "platform/io_state.hpp"
#include "platform/posix_error.hpp"

namespace figconv {

namespace {

volatile std::sig_atomic_t interruptCount = 0;

extern "C" void onInterrupt(int) {
  // Saturating, so that a flood of interrupts never wraps to "none".
  if (interruptCount < 1000) interruptCount = interruptCount + 1;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A descriptor opened with O_NONBLOCK, kept when it is a regular file (then
// made blocking again), otherwise closed: only regular files are read, so
// nothing else can make a load endless.
HostOpenResult keepRegularFile(int fd);

}  // namespace

std::uint16_t hostErrorNumber(int error) {
  // The run-time error numbers are those of the system the figure files come
  // from: 2 file not found, 3 path not found, 4 too many open files, 5 access
  // denied, 6 invalid handle, 8 not enough memory, 12 invalid access; device
  // errors are 150 plus the device error code (150 write-protected, 152 not
  // ready, 160 write fault, 162 general failure).
  switch (error) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 12;
    case EROFS: return 150;
    case ENXIO:
    case ENODEV: return 152;
    case EPIPE: return 160;
    case ENOSPC:
    case EFBIG: return ShortWriteError;
    default: return 162;  // EIO and everything else: general failure
  }
}

struct HostSystem::State {
  bool catchInterrupts = true;
  // "" or the directory that relative paths start from, with its "/".
  std::string root;
  struct sigaction previousInterrupt {};
  struct sigaction previousPipe {};
  struct sigaction previousFileSize {};
  // directory (as given, "" for the current one) -> its entries by folded name
  std::map<std::string, CaseBlindNames> listings;

  const CaseBlindNames& listing(const std::string& directory) {
    auto found = listings.find(directory);
    if (found != listings.end()) return found->second;
    CaseBlindNames& names = listings[directory];
    const std::string onDisk = within(directory);
    if (DIR* dir = ::opendir(onDisk.empty() ? "." : onDisk.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.add(name);
      }
      ::closedir(dir);
    }
    return names;
  }

  // The file-system path for a figure path: separators turned into "/", and
  // each component that does not exist as written replaced by the entry of
  // its directory that matches it without regard to case.
  std::string resolve(const std::string& figurePath) {
    std::string path = toSlashPath(figurePath);
    if (exists(within(path))) return within(path);  // as written
    std::string resolved;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::string component = path.substr(start, end - start);
      if (!component.empty() && component != "." && component != ".." &&
          !exists(within(resolved + component))) {
        if (const std::string* match = listing(resolved).find(component)) component = *match;
      }
      resolved += component;
      if (end < path.size()) resolved += '/';
      start = end + 1;
    }
    return within(resolved);
  }

  // Where a path of the figure's convention lies on the file system: a
  // relative one below the root directory.
  std::string within(const std::string& path) const {
    if (root.empty() || (!path.empty() && path[0] == '/')) return path;
    return root + path;
  }

  // The file-system path for a figure path taken as written, case and all.
  std::string asWritten(const std::string& figurePath) const {
    return within(toSlashPath(figurePath));
  }
};

void useBinaryStandardStreams() {}  // POSIX streams translate nothing

std::string hostCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

HostSystem::HostSystem(const HostSettings& settings) : state_(std::make_unique<State>()) {
  if (!settings.directory.empty()) {
    state_->root = settings.directory;
    if (state_->root.back() != '/') state_->root += '/';
  }
  state_->catchInterrupts = settings.catchInterrupts;
  if (!settings.catchInterrupts) return;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns with EINTR
  ::sigaction(SIGINT, &action, &state_->previousInterrupt);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &state_->previousPipe);
  ::sigaction(SIGXFSZ, &ignore, &state_->previousFileSize);
}

HostSystem::~HostSystem() {
  if (!state_->catchInterrupts) return;
  ::sigaction(SIGINT, &state_->previousInterrupt, nullptr);
  ::sigaction(SIGPIPE, &state_->previousPipe, nullptr);
  ::sigaction(SIGXFSZ, &state_->previousFileSize, nullptr);
}

AttributeResult HostSystem::queryAttributes(const std::string& path) {
  // The path as written first: when it names an entry, resolving it would
  // give it back unchanged.
  struct stat st {};
  if (::stat(state_->asWritten(path).c_str(), &st) != 0 &&
      ::stat(state_->resolve(path).c_str(), &st) != 0) {
    return {};
  }
  return {true, static_cast<std::uint8_t>(S_ISDIR(st.st_mode) ? AttributeDirectory : 0)};
}

OpenResult HostSystem::openForReading(const std::string& path) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; only
  // regular files are read, so nothing else can make the load endless.
  const auto openPath = [this](const std::string& onDisk) {
    int fd;
    do {
      fd = ::open(onDisk.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !interruptRequested());
    return fd;
  };
  // The path as written first; only when no such entry exists is it
  // resolved without regard to case (which gives a path that exists as
  // written back unchanged).
  const std::string asWritten = state_->asWritten(path);
  int fd = openPath(asWritten);
  int error = errno;
  if (fd < 0 && (error == ENOENT || error == ENOTDIR) && !exists(asWritten)) {
    const std::string resolved = state_->resolve(path);
    if (resolved != asWritten) {
      fd = openPath(resolved);
      error = errno;
    }
  }
  if (fd < 0) return {-1, hostErrorNumber(error), std::strerror(error)};
  return keepRegularFile(fd).open;
}

HostOpenResult openHostFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    return {{-1, hostErrorNumber(error), std::strerror(error)}, error};
  }
  return keepRegularFile(fd);
}

std::uint16_t errnoErrorNumber(int error) { return hostErrorNumber(error); }

namespace {

HostOpenResult keepRegularFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return {{-1, hostErrorNumber(EACCES), "not a regular file", true}, error};
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {{fd, 0}, 0};
}

}  // namespace

ReadResult HostSystem::read(FileHandle file, std::uint8_t* target, std::size_t count) {
  std::size_t delivered = 0;
  while (delivered < count) {
    const ssize_t got = ::read(static_cast<int>(file), target + delivered, count - delivered);
    if (got > 0) {
      delivered += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno == EINTR && !interruptRequested()) {
      continue;
    } else if (errno == EINTR) {
      break;
    } else {
      return {delivered, hostErrorNumber(errno)};
    }
  }
  return {delivered, 0};
}

EndOfFileResult HostSystem::endOfFile(FileHandle file) {
  struct stat st {};
  if (::fstat(static_cast<int>(file), &st) != 0) return {true, hostErrorNumber(errno)};
  const off_t position = ::lseek(static_cast<int>(file), 0, SEEK_CUR);
  if (position < 0) return {true, hostErrorNumber(errno)};
  return {position >= st.st_size, 0};
}

std::uint16_t HostSystem::close(FileHandle file) {
  if (::close(static_cast<int>(file)) != 0 && errno != EINTR) return hostErrorNumber(errno);
  return 0;
}

WriteResult HostSystem::writeStandardOutput(const std::uint8_t* data, std::size_t count) {
  const auto interruptsBefore = interruptCount;
  WriteResult result;
  while (result.stored < count) {
    const ssize_t put = ::write(1, data + result.stored, count - result.stored);
    if (put > 0) {
      result.stored += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      // nothing stored; only an interrupt that arrived during this call stops it
    } else if (put < 0 && (errno == ENOSPC || errno == EFBIG)) {
      result.full = true;
      return result;
    } else if (put < 0) {
      result.error = hostErrorNumber(errno);
      return result;
    } else {
      return result;  // a write that stores nothing and reports nothing: short
    }
    if (interruptCount != interruptsBefore && result.stored < count) {
      result.interrupted = true;
      return result;
    }
  }
  return result;
}

bool HostSystem::standardOutputIsCharacterDevice() {
  struct stat st {};
  return ::fstat(1, &st) == 0 && S_ISCHR(st.st_mode);
}

std::int64_t HostSystem::fileSize(FileHandle file) {
  struct stat st {};
  if (::fstat(static_cast<int>(file), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool HostSystem::interruptRequested() { return state_->catchInterrupts && interruptCount != 0; }

bool HostSystem::standardErrorIsTerminal() { return ::isatty(2) == 1; }

void HostSystem::writeStandardError(const char* text, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(2, text, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    count -= static_cast<std::size_t>(put);
  }
}

}  // namespace figconv
