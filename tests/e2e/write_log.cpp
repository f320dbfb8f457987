// Preloaded into the program under test: records the size of every write(2)
// to standard output, one decimal number a line, in the file named by
// FIGCONV_WRITE_LOG, and then does the write.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" ssize_t write(int fd, const void* data, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write realWrite = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (fd == 1) {
    if (const char* log = std::getenv("FIGCONV_WRITE_LOG")) {
      const int logFd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (logFd >= 0) {
        char line[32];
        const int length = std::snprintf(line, sizeof line, "%zu\n", count);
        if (length > 0) realWrite(logFd, line, static_cast<size_t>(length));
        ::close(logFd);
      }
    }
  }
  return realWrite(fd, data, count);
}
