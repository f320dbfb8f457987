// When the converter hands its buffer to the system: 128-byte pieces and the
// rest at the end on files and pipes, every line at its end on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "figure_builder.hpp"

namespace figtest {
namespace {

const char* const figure = R"(
  countline "3,0,1,1,"
  line x1=1 lc=1
  line x1=2 lc=2
  line x1=3 lc=2 lt=4
  point x=5 pn=3
  text x1=1 cn=2
  string "hello"
)";

bool canPreload() {
  return std::getenv("FIGCONV_TEST_EMULATOR") == nullptr;  // a foreign program cannot load it
}

// Runs the program with the write-logging library preloaded; the sizes of its
// writes to standard output, in order.
std::vector<std::size_t> loggedWrites(const ScratchDirectory& dir, int standardOutput) {
  const std::string log = dir.path() + "/writes.log";
  ::setenv("FIGCONV_WRITE_LOG", log.c_str(), 1);
  ::setenv("LD_PRELOAD", FIGCONV_WRITE_LOG_LIBRARY, 1);
  ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  const pid_t pid = startProgram({dir.path(), {"plan"}}, standardOutput);
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("FIGCONV_WRITE_LOG");
  ::unsetenv("ASAN_OPTIONS");
  EXPECT_EQ(waitForProgram(pid), 0);
  std::vector<std::size_t> sizes;
  std::istringstream lines(readFile(log));
  std::size_t size = 0;
  while (lines >> size) sizes.push_back(size);
  return sizes;
}

std::vector<std::size_t> lineLengths(const std::string& stream) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  for (std::size_t end; (end = stream.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lengths.push_back(end + 2 - start);
  }
  return lengths;
}

TEST(HandOver, AFileGetsPiecesOf128Bytes) {
  if (!canPreload()) GTEST_SKIP() << "the program runs under an emulator";
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(figure));
  const std::string stream = runToFile({dir.path(), {"plan"}}).output;
  ASSERT_GT(stream.size(), 256u);
  const int fd =
      ::open((dir.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<std::size_t> sizes = loggedWrites(dir, fd);
  ::close(fd);
  std::vector<std::size_t> expected(stream.size() / 128, 128);
  if (stream.size() % 128) expected.push_back(stream.size() % 128);
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(readFile(dir.path() + "/out"), stream);
}

TEST(HandOver, ATerminalGetsEveryLineAtItsEnd) {
  if (!canPreload()) GTEST_SKIP() << "the program runs under an emulator";
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(figure));
  const std::string stream = runToFile({dir.path(), {"plan"}}).output;

  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);  // no line-end translation: the bytes arrive as written
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  const std::vector<std::size_t> sizes = loggedWrites(dir, slave);
  ::close(slave);
  std::string received;
  char chunk[4096];
  for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;) {
    received.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(master);
  // Lines are shorter than the buffer here, so each is exactly one write.
  EXPECT_EQ(sizes, lineLengths(stream));
  EXPECT_EQ(received, stream);
}

}  // namespace
}  // namespace figtest
