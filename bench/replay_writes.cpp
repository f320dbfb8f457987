// replay_writes FILE: writes FILE's bytes to standard output in 128-byte
// writes, the rest at the end -- the least any program can do to put the
// same stream out in the same pieces.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  std::vector<char> bytes;
  char chunk[65536];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + got);
  ::close(fd);
  for (std::size_t at = 0; at < bytes.size(); at += 128) {
    const std::size_t piece = bytes.size() - at < 128 ? bytes.size() - at : 128;
    if (::write(1, bytes.data() + at, piece) != static_cast<ssize_t>(piece)) return 1;
  }
  return 0;
}
