#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/named_file.hpp"
#include "platform/posix_error.hpp"

namespace figconv {

PathType pathTypeOf(const std::string& path, bool followLinks) {
  struct stat st {};
  const int result = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (result != 0) return PathType::missing;
  if (S_ISREG(st.st_mode)) return PathType::regularFile;
  if (S_ISDIR(st.st_mode)) return PathType::directory;
  if (S_ISLNK(st.st_mode)) return PathType::link;
  return PathType::other;
}

OpenResult openNamedFile(const std::string& path, bool followLinks) {
  return openNamedFileAt(AT_FDCWD, path.c_str(), followLinks);
}

OpenResult openNamedFileAt(int folder, const char* path, bool followLinks) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is
  // refused right after, as every file that is not regular.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!followLinks) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::openat(folder, path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (!followLinks && error == ELOOP) {
      return {-1, hostErrorNumber(error), "a symbolic link, not followed", true};
    }
    return {-1, hostErrorNumber(error), std::strerror(error)};
  }
  // Only a regular file is read, as HostSystem::openForReading does.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {-1, hostErrorNumber(EACCES), "not a regular file", true};
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return {fd, 0};
}

bool isPathSeparator(char c) { return c == '/'; }

}  // namespace figconv
