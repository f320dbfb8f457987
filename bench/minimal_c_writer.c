/* minimal_c_writer FIGURE STREAM: the least a C program does to convert one
 * figure whose stream is known -- open FIGURE and read it whole into memory
 * of its own, then read STREAM (made beforehand by figconv) and write it to
 * standard output in 128-byte writes, the rest at the end. Built -O2 and,
 * where the platform can link statically, -static; nothing of the C++
 * library is in it. Unlike minimal_writer.cpp, which embeds one sample's
 * stream at build time, it takes any figure and stream, so the benchmark
 * can hold every figure size against it. */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

enum { PieceSize = 128 };

/* The file's bytes in memory of their own, *size set; NULL on failure. */
static unsigned char* readWhole(const char* path, size_t* size) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return NULL;
  struct stat status;
  if (fstat(fd, &status) != 0) return NULL;
  unsigned char* const bytes = malloc((size_t)status.st_size + 1);
  if (bytes == NULL) return NULL;
  size_t at = 0;
  for (;;) {
    const ssize_t got = read(fd, bytes + at, (size_t)status.st_size + 1 - at);
    if (got < 0) return NULL;
    if (got == 0) break;
    at += (size_t)got;
    if (at > (size_t)status.st_size) return NULL; /* the file grew */
  }
  close(fd);
  *size = at;
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  size_t figureSize = 0;
  size_t streamSize = 0;
  if (readWhole(argv[1], &figureSize) == NULL) return 1;
  const unsigned char* const stream = readWhole(argv[2], &streamSize);
  if (stream == NULL) return 1;
  for (size_t at = 0; at < streamSize; at += PieceSize) {
    const size_t piece = streamSize - at < PieceSize ? streamSize - at : PieceSize;
    if (write(1, stream + at, piece) != (ssize_t)piece) return 1;
  }
  return 0;
}
