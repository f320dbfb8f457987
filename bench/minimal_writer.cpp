// minimal_writer NAME: the least a program can do to convert one particular
// figure -- open NAME.fgz, read it to the end, and write the figure's stream
// in 128-byte writes. The stream is not computed: it is embedded at build
// time (.incbin of FIGCONV_MINIMAL_STREAM, which the build makes by running
// figconv once on the figure), so the program reads no second file. Built
// with -static -O2, it is the floor for a figure small enough that starting
// the process is most of the work.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "write_pieces.hpp"

#ifndef FIGCONV_MINIMAL_STREAM
#error "FIGCONV_MINIMAL_STREAM must name the stream file to embed"
#endif

// clang-format off
__asm__(".section .rodata\n"
        ".balign 16\n"
        "minimalStreamStart:\n"
        ".incbin \"" FIGCONV_MINIMAL_STREAM "\"\n"
        "minimalStreamEnd:\n"
        ".previous\n");
// clang-format on
extern "C" const unsigned char minimalStreamStart[] __asm__("minimalStreamStart");
extern "C" const unsigned char minimalStreamEnd[] __asm__("minimalStreamEnd");

namespace {

constexpr std::size_t MaxPathLength = 4096;
unsigned char readBuffer[65536];

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char path[MaxPathLength];
  const std::size_t length = std::strlen(argv[1]);
  if (length + sizeof ".fgz" > sizeof path) return 2;
  std::memcpy(path, argv[1], length);
  std::memcpy(path + length, ".fgz", sizeof ".fgz");
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return 1;
  for (ssize_t got; (got = ::read(fd, readBuffer, sizeof readBuffer)) != 0;) {
    if (got < 0) return 1;
  }
  ::close(fd);
  const auto size = static_cast<std::size_t>(minimalStreamEnd - minimalStreamStart);
  return figbench::writeInPieces(1, minimalStreamStart, size) ? 0 : 1;
}
