// replay_writes [--read-first FIGURE] STREAM: maps STREAM and
// writes its bytes to standard output in 128-byte writes, the rest at the
// end -- the least any program can do to put the same stream out in the
// same pieces. Mapping rather than reading keeps the replay's own copying and
// memory out of the comparison.
//
// --read-first gives the floor of a converter's own kind: it reads FIGURE
// whole, in 32 KiB reads, into memory of its own that is kept until the end,
// before the first write (a converter must have read the figure before it
// writes a byte).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "write_pieces.hpp"

namespace {

// The figure's bytes, in memory that no one has touched before.
unsigned char* readWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return nullptr;
  auto* const bytes =
      static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(status.st_size) + 1));
  if (bytes == nullptr) return nullptr;
  static unsigned char block[32768];
  std::size_t at = 0;
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got <= 0) break;
    const auto count = static_cast<std::size_t>(got);
    if (at + count > static_cast<std::size_t>(status.st_size)) break;
    std::memcpy(bytes + at, block, count);
    at += count;
  }
  ::close(fd);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* figure = nullptr;
  int k = 1;
  for (; k + 1 < argc; ++k) {
    if (std::strcmp(argv[k], "--read-first") == 0 && k + 2 < argc) {
      figure = argv[++k];
    } else {
      return 2;
    }
  }
  if (k + 1 != argc) return 2;
  if (figure != nullptr && readWhole(figure) == nullptr) return 1;
  const int fd = ::open(argv[k], O_RDONLY);
  if (fd < 0) return 1;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return 1;
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size == 0) return 0;
#ifdef MAP_POPULATE
  // Faulting the pages in up front costs less than one fault per page later.
  const int flags = MAP_PRIVATE | MAP_POPULATE;
#else
  const int flags = MAP_PRIVATE;
#endif
  void* const mapped = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  if (mapped == MAP_FAILED) return 1;
  ::close(fd);
  const bool written = figbench::writeInPieces(1, static_cast<const unsigned char*>(mapped), size);
  std::_Exit(written ? 0 : 1);
}
