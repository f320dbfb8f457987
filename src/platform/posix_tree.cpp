// The tree services on POSIX systems: every folder below the one the user
// named is opened with openat relative to its parent's descriptor, with
// O_NOFOLLOW | O_DIRECTORY, so that no link is ever followed on the way; new
// files are made with O_CREAT | O_EXCL | O_NOFOLLOW, which never writes
// through a link or a hard link planted at the name; the lock is flock on a
// file of the tree.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/random.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/posix_error.hpp"
#include "platform/tree_system.hpp"

namespace figconv {

namespace {

constexpr int OpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int lastError() { return errno != 0 ? errno : EIO; }

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 +
         static_cast<std::int64_t>(time.tv_nsec);
}

EntryType typeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::file;
  if (S_ISDIR(mode)) return EntryType::folder;
  if (S_ISLNK(mode)) return EntryType::link;
  return EntryType::other;
}

void fill(const struct stat& st, FileStamp& stamp) {
  stamp.type = typeOfMode(st.st_mode);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modified = nanoseconds(st.st_mtim);
  stamp.changed = nanoseconds(st.st_ctim);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.links = static_cast<std::uint64_t>(st.st_nlink);
}

volatile std::sig_atomic_t endSignals = 0;
struct sigaction previousTerminate {};
struct sigaction previousHangUp {};

extern "C" void onEndSignal(int) {
  if (endSignals < 1000) endSignals = endSignals + 1;
}

}  // namespace

ErrorClass classifyError(int error) {
  switch (error) {
    case 0: return ErrorClass::none;
    case ENOENT: return ErrorClass::notFound;
    case EEXIST: return ErrorClass::exists;
    case ELOOP: return ErrorClass::link;
    case ENOTDIR: return ErrorClass::notFolder;
    case EISDIR: return ErrorClass::isFolder;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ErrorClass::noRoom;
    case EMFILE:
    case ENFILE: return ErrorClass::tooManyFiles;
    default: return ErrorClass::other;
  }
}

std::string errorName(int error) {
  switch (error) {
#define FIGCONV_ERROR_NAME(e) \
  case e: return #e;
    FIGCONV_ERROR_NAME(EPERM)
    FIGCONV_ERROR_NAME(ENOENT)
    FIGCONV_ERROR_NAME(EIO)
    FIGCONV_ERROR_NAME(ENXIO)
    FIGCONV_ERROR_NAME(EBADF)
    FIGCONV_ERROR_NAME(ENOMEM)
    FIGCONV_ERROR_NAME(EACCES)
    FIGCONV_ERROR_NAME(EBUSY)
    FIGCONV_ERROR_NAME(EEXIST)
    FIGCONV_ERROR_NAME(EXDEV)
    FIGCONV_ERROR_NAME(ENODEV)
    FIGCONV_ERROR_NAME(ENOTDIR)
    FIGCONV_ERROR_NAME(EISDIR)
    FIGCONV_ERROR_NAME(EINVAL)
    FIGCONV_ERROR_NAME(ENFILE)
    FIGCONV_ERROR_NAME(EMFILE)
    FIGCONV_ERROR_NAME(ETXTBSY)
    FIGCONV_ERROR_NAME(EFBIG)
    FIGCONV_ERROR_NAME(ENOSPC)
    FIGCONV_ERROR_NAME(EROFS)
    FIGCONV_ERROR_NAME(EMLINK)
    FIGCONV_ERROR_NAME(ENAMETOOLONG)
    FIGCONV_ERROR_NAME(ELOOP)
    FIGCONV_ERROR_NAME(ENOTEMPTY)
    FIGCONV_ERROR_NAME(EDQUOT)
    FIGCONV_ERROR_NAME(ESTALE)
    FIGCONV_ERROR_NAME(EINTR)
    FIGCONV_ERROR_NAME(EAGAIN)
#undef FIGCONV_ERROR_NAME
    default: return "E" + std::to_string(error);
  }
}

std::string errorWords(int error) {
  return std::error_code(error, std::generic_category()).message();
}

int openFolderPath(const std::string& path, FolderHandle& folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  folder = fd;
  return 0;
}

int makeFolderPath(const std::string& path, bool& made) {
  made = false;
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // The folders above first, from the top.
  const std::size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
  if (slash != std::string::npos && slash > 0) {
    bool above = false;
    if (const int error = makeFolderPath(path.substr(0, slash), above); error != 0) return error;
  }
  if (::mkdir(path.c_str(), 0777) == 0) {
    made = true;
    return 0;
  }
  const int error = errno;
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return error;
}

int openSubfolder(FolderHandle parent, const std::string& name, FolderHandle& folder) {
  const int fd = ::openat(static_cast<int>(parent), name.c_str(), OpenFolderFlags);
  if (fd < 0) {
    int error = lastError();
    // Some systems say ENOTDIR or EMLINK for a link refused by O_NOFOLLOW;
    // ask which it was.
    if (error != ELOOP) {
      struct stat st {};
      if (::fstatat(static_cast<int>(parent), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        error = ELOOP;
      }
    }
    return error;
  }
  folder = fd;
  return 0;
}

int openParentFolder(FolderHandle folder, FolderHandle& parent) {
  const int fd = ::openat(static_cast<int>(folder), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  parent = fd;
  return 0;
}

int makeSubfolder(FolderHandle parent, const std::string& name) {
  return ::mkdirat(static_cast<int>(parent), name.c_str(), 0777) == 0 ? 0 : lastError();
}

void closeFolder(FolderHandle folder) {
  if (folder >= 0) ::close(static_cast<int>(folder));
}

int listFolder(FolderHandle folder, std::vector<FolderEntry>& entries) {
  // The listing reads through a descriptor of its own, closed with it (a
  // duplicate: opening "." again would need the right to enter the folder,
  // which a folder that may only be listed does not give).
  const int fd = ::fcntl(static_cast<int>(folder), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return lastError();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = lastError();
    ::close(fd);
    return error;
  }
  ::rewinddir(dir);
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    EntryType type = EntryType::other;
    unsigned char kind = entry->d_type;
    if (kind == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = typeOfMode(st.st_mode);
      }
    } else if (kind == DT_REG) {
      type = EntryType::file;
    } else if (kind == DT_DIR) {
      type = EntryType::folder;
    } else if (kind == DT_LNK) {
      type = EntryType::link;
    }
    entries.push_back({name, type});
  }
  ::closedir(dir);
  return error;
}

int stampOfEntry(FolderHandle folder, const std::string& name, bool followLinks, FileStamp& stamp) {
  struct stat st {};
  if (::fstatat(static_cast<int>(folder), name.c_str(), &st,
                followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return lastError();
  }
  fill(st, stamp);
  return 0;
}

int stampOfFile(FileHandle file, FileStamp& stamp) {
  struct stat st {};
  if (::fstat(static_cast<int>(file), &st) != 0) return lastError();
  fill(st, stamp);
  return 0;
}

int openFileForReading(FolderHandle folder, const std::string& name, bool followLinks,
                       FileHandle& file, FileStamp& stamp, bool& notRegular) {
  notRegular = false;
  // O_NONBLOCK: a FIFO without a writer does not hold the open up.
  const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
  int fd;
  do {
    fd = ::openat(static_cast<int>(folder), name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return lastError();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = lastError();
    ::close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    notRegular = true;
    return EINVAL;
  }
  // Reads wait for the data again. Of the flags that F_SETFL sets, the
  // open gave only O_NONBLOCK, so none is the same as the flags without it.
  ::fcntl(fd, F_SETFL, 0);
  fill(st, stamp);
  file = fd;
  return 0;
}

OpenResult openFigureOfFolder(FolderHandle folder, const std::string& name) {
  return openNamedFileAt(static_cast<int>(folder), name.c_str(), false);
}

int createFileExclusively(FolderHandle folder, const std::string& name, FileHandle& file) {
  const int fd = ::openat(static_cast<int>(folder), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return lastError();
  file = fd;
  return 0;
}

int writeWholly(FileHandle file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(static_cast<int>(file), data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return lastError();
    if (put == 0) return ENOSPC;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int closeFile(FileHandle file) {
  if (::close(static_cast<int>(file)) != 0 && errno != EINTR) return lastError();
  return 0;
}

int readSmallFile(FolderHandle folder, const std::string& name, std::size_t limit,
                  std::string& text) {
  // Never through a link, and never waiting: a FIFO or a device at the name
  // gives nothing (or EAGAIN), and no more than limit + 1 bytes are read.
  int fd;
  do {
    fd = ::openat(static_cast<int>(folder), name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return lastError();
  text.assign(limit + 1, '\0');
  std::size_t got = 0;
  int error = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = lastError();
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error == 0 && got > limit) error = EFBIG;
  text.resize(error == 0 ? got : 0);
  return error;
}

int readOpenFile(FileHandle file, std::size_t limit, std::string& text) {
  constexpr std::size_t Chunk = 64 * 1024;
  text.clear();
  for (;;) {
    const std::size_t got = text.size();
    text.resize(got + Chunk);
    const ssize_t n = ::read(static_cast<int>(file), text.data() + got, Chunk);
    if (n < 0 && errno == EINTR) {
      text.resize(got);
      continue;
    }
    if (n < 0) {
      const int error = lastError();
      text.clear();
      return error;
    }
    text.resize(got + static_cast<std::size_t>(n));
    if (n == 0) return 0;
    if (text.size() > limit) {
      text.clear();
      return EFBIG;
    }
  }
}

int renameEntry(FolderHandle folder, const std::string& from, const std::string& to) {
  const int fd = static_cast<int>(folder);
  return ::renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : lastError();
}

int removeEntry(FolderHandle folder, const std::string& name) {
  return ::unlinkat(static_cast<int>(folder), name.c_str(), 0) == 0 ? 0 : lastError();
}

int removeSubfolder(FolderHandle parent, const std::string& name) {
  return ::unlinkat(static_cast<int>(parent), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : lastError();
}

int lockTree(FolderHandle folder, const std::string& name, TreeLock& lock, bool& heldElsewhere,
             long& heldBy) {
  heldElsewhere = false;
  heldBy = 0;
  // Not O_EXCL: the lock file stays from run to run, and removing it would
  // let two runs lock two different files of the same name.
  const int fd = ::openat(static_cast<int>(folder), name.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return lastError();
  struct stat st {};
  // A file planted with other links is written by no one: the process
  // number would land in a file outside the tree.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    return EPERM;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      heldElsewhere = true;
      char digits[32] = {};
      const ssize_t got = ::pread(fd, digits, sizeof digits - 1, 0);
      if (got > 0) heldBy = std::strtol(digits, nullptr, 10);
    }
    ::close(fd);
    return error;
  }
  const std::string pid = std::to_string(currentProcessId()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    const int error = lastError();
    ::close(fd);
    return error;
  }
  lock.file = fd;
  return 0;
}

void unlockTree(TreeLock& lock) {
  if (lock.file < 0) return;
  ::close(static_cast<int>(lock.file));  // the lock goes with the descriptor
  lock.file = -1;
}

std::size_t descriptorsAllowed() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(limit.rlim_cur);
}

long currentProcessId() {
  // Asked for every temporary name; a process's number does not change.
  static const long id = static_cast<long>(::getpid());
  return id;
}

int randomBytes(void* bytes, std::size_t count) {
  auto* at = static_cast<unsigned char*>(bytes);
  while (count > 0) {
#ifdef __linux__
    const ssize_t got = ::getrandom(at, count, 0);
#else
    const ssize_t got = ::getentropy(at, count < 256 ? count : 256) == 0
                            ? static_cast<ssize_t>(count < 256 ? count : 256)
                            : -1;
#endif
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? lastError() : EIO;
    at += got;
    count -= static_cast<std::size_t>(got);
  }
  return 0;
}

bool componentLeavesFolder(std::string_view) { return false; }

void settleLocalTimeZone() {
  // ":" and a file: the zone that an unset TZ means, read once.
  ::setenv("TZ", ":/etc/localtime", 0);
}

void startWatchingForEnd() {
  endSignals = 0;
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGTERM, &action, &previousTerminate);
  ::sigaction(SIGHUP, &action, &previousHangUp);
}

void stopWatchingForEnd() {
  ::sigaction(SIGTERM, &previousTerminate, nullptr);
  ::sigaction(SIGHUP, &previousHangUp, nullptr);
}

bool endRequested() { return endSignals != 0; }

}  // namespace figconv
