// The POSIX layer's own rules; the search through it is tested end to end.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/host_system.hpp"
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
  // Values without a case of their own, such as EOVERFLOW above, fall to 162. None may give 0,
  // which callers take as success.
  for (int error = 1; error < 200; ++error) {
    const std::uint16_t number = hostErrorNumber(error);
    EXPECT_GE(number, 1) << error;
    EXPECT_LE(number, 255) << error;
  }
}

// A scratch directory with sub/plan.fgz and SUB/, removed afterwards.
class ScratchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the generated name in place of the X's.
    char pattern[] = "/tmp/figconv-host-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(::mkdir((root_ + "/sub").c_str(), 0755), 0);
    // Needs a file system that tells case apart; elsewhere this name already exists as sub and
    // mkdir fails.
    ASSERT_EQ(::mkdir((root_ + "/SUB").c_str(), 0755), 0);
    std::ofstream(root_ + "/sub/plan.fgz") << "0123456789";
  }
  // The file goes first, as rmdir removes only empty directories.
  void TearDown() override {
    ::unlink((root_ + "/sub/plan.fgz").c_str());
    ::rmdir((root_ + "/sub").c_str());
    ::rmdir((root_ + "/SUB").c_str());
    ::rmdir(root_.c_str());
  }
  std::string root_;
};

TEST_F(ScratchTree, RelativePathsStartFromTheGivenDirectory) {
  HostSystem system(HostSettings{root_, false});
  // The path does not exist as written, so it is resolved by component: sub exists and is kept,
  // although SUB folds to the same name, and PLAN.FGZ is matched to the entry plan.fgz.
  const AttributeResult found = system.queryAttributes("sub\\PLAN.FGZ");
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.attributes & AttributeDirectory, 0);
  EXPECT_EQ(system.queryAttributes("SUB").attributes & AttributeDirectory, AttributeDirectory);
  // Only the root itself is looked in, and it holds just sub and SUB.
  EXPECT_FALSE(system.queryAttributes("plan.fgz").found);
  // An absolute path is where it says, whatever the directory.
  EXPECT_TRUE(system.queryAttributes(root_ + "/sub/plan.fgz").found);
  const OpenResult opened = system.openForReading("sub\\plan.fgz");
  ASSERT_EQ(opened.error, 0);
  EXPECT_EQ(system.fileSize(opened.handle), 10);
  EXPECT_EQ(system.close(opened.handle), 0);
}

TEST_F(ScratchTree, AFailedOpenSaysWhy) {
  HostSystem system(HostSettings{root_, false});
  // Opening a directory for reading can succeed on POSIX; the refusal then comes from the check
  // for a regular file, which closes the descriptor and supplies the reason.
  const OpenResult opened = system.openForReading("SUB");
  EXPECT_NE(opened.error, 0);
  // Must come first: EXPECT_STRNE counts a null pointer as different from "" and would pass.
  ASSERT_NE(opened.reason, nullptr);
  EXPECT_STRNE(opened.reason, "");
}

TEST(HostSystemSignals, WithoutCatchingInterruptsTheProcessKeepsItsOwn) {
  struct sigaction before {};
  // With a null new action sigaction only reads the current one.
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
  {
    HostSystem system(HostSettings{"", false});
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &during), 0);
    EXPECT_EQ(during.sa_handler, before.sa_handler);
    EXPECT_FALSE(system.interruptRequested());
  }
  {
    // The default settings catch interrupts. The block ends the object's life before the last
    // check, because the destructor is what puts the earlier handler back.
    HostSystem system;
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace figconv
#endif
