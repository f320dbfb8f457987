// The stream's hand-over as figconv makes it to a file or a pipe: 128-byte
// writes, the rest at the end. Plain C-style code, so that the minimum
// programs that use it link statically without the C++ library.
#pragma once

#include <unistd.h>

#include <cstddef>

namespace figbench {

constexpr std::size_t PieceSize = 128;

// Writes size bytes to fd in PieceSize pieces; false at the first write that
// fails or stores less than asked.
inline bool writeInPieces(int fd, const unsigned char* bytes, std::size_t size) {
  for (std::size_t at = 0; at < size; at += PieceSize) {
    const std::size_t piece = size - at < PieceSize ? size - at : PieceSize;
    if (::write(fd, bytes + at, piece) != static_cast<ssize_t>(piece)) return false;
  }
  return true;
}

}  // namespace figbench
