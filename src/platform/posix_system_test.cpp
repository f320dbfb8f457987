// The POSIX layer's own rules; the search through it is tested end to end.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/io_state.hpp"
#include "platform/posix_error.hpp"

namespace figconv {
namespace {

TEST(HostErrorNumber, MapsErrnoToRunTimeErrorNumbers) {
  const struct {
    int error;
    std::uint16_t number;
  } cases[] = {
      {0, 0},
      {ENOENT, 2},
      {ENOTDIR, 3},
      {ENAMETOOLONG, 3},
      {EMFILE, 4},
      {EACCES, 5},
      {EPERM, 5},
      {EBADF, 6},
      {ENOMEM, 8},
      {EROFS, 150},
      {ENXIO, 152},
      {ENODEV, 152},
      {EPIPE, 160},
      {EIO, 162},
      {ENOSPC, ShortWriteError},
      {EFBIG, ShortWriteError},
      {EOVERFLOW, 162},
  };
  for (const auto& c : cases) EXPECT_EQ(hostErrorNumber(c.error), c.number) << c.error;
  for (int error = 1; error < 200; ++error) {
    const std::uint16_t number = hostErrorNumber(error);
    EXPECT_GE(number, 1) << error;
    EXPECT_LE(number, 255) << error;
  }
}

}  // namespace
}  // namespace figconv
#endif
