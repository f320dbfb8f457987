// replay_writes FILE: maps FILE and writes its bytes to standard output in
// 128-byte writes, the rest at the end -- the least any program can do to put
// the same stream out in the same pieces. Mapping rather than reading keeps
// the replay's own copying and memory out of the comparison.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

#include "write_pieces.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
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
  return figbench::writeInPieces(1, static_cast<const unsigned char*>(mapped), size) ? 0 : 1;
}
