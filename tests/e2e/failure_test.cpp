// How a run ends when there is nothing to do, when the figure is damaged, and
// when standard output fails or the user interrupts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/run_program.hpp"
#include "figure_builder.hpp"

namespace figtest {
namespace {

const std::string Report100 = "Runtime error 100 at 0000:0000.\r\n";

// Many lines, so the stream is far larger than a pipe's buffer.
std::string manyLines(int count) {
  std::string description = "countline \"" + std::to_string(count) + ",0,0,0,\"\n";
  for (int i = 0; i < count; ++i) {
    description += "line x1=" + std::to_string(i) + " lc=" + std::to_string(i % 7) + "\n";
  }
  return description;
}

struct EndCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string description;  // empty: no figure file at all
  std::string output;
  int status;
};

const EndCase endCases[] = {
    {"NoArgument", {}, "countline \"1,0,0,0,\"\nline\n", "", 0},
    {"OnlySeparators", {"", "\t", " "}, "countline \"1,0,0,0,\"\nline\n", "", 0},
    {"NoFigureFile", {"plan"}, "", "", 0},
    {"AllCountsZero", {"plan"}, "countline \"0,0,0,0,\"\nline\n", "", 0},
    {"NegativeCountsOnly", {"plan"}, "countline \"-1,-5,0,0,\"\n", "", 0},
    {"CutInsideARecord",
     {"plan"},
     "countline \"2,0,0,0,\"\nline\nline\ntruncate 430\n",
     Report100,
     100},
    {"CutInsideAString",
     {"plan"},
     "countline \"0,0,0,2,\"\ntext offset=0\ntext offset=9\ntruncate 450\n",
     Report100,
     100},
    {"ShortFileWithNoCounts", {"plan"}, "truncate 150\n", "", 0},
    {"GarbageCounts", {"plan"}, "countline \"x,1e3,12 ,\"\nline\n", "", 0},
};

// A case shows as its name in the test's messages.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, WritesWhatItShould) {
  const EndCase& c = GetParam();
  ScratchDirectory dir;
  if (!c.description.empty()) dir.write("plan.fgz", buildFigure(c.description));
  const ProgramResult result = runToFile({dir.path(), c.arguments});
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEnd, ::testing::ValuesIn(endCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Arguments, OnlyTheFirstWordCounts) {
  ScratchDirectory dir;
  const auto figure = buildFigure("countline \"0,0,0,1,\"\ntext\n");
  dir.write("ABC.fgz", figure);
  dir.write("\"AB.fgz", figure);
  const std::string tail =
      "ly0\r\ncn0\r\nz2\r\nch  0.000000E+0000  0.000000E+0000  0.000000E+0000  "
      "0.000000E+0000 \"\r\n";
  EXPECT_EQ(runToFile({dir.path(), {"\tABC", "DEF"}}).output, "#ABC.fgz\r\n" + tail);
  EXPECT_EQ(runToFile({dir.path(), {"\"AB", "CD\""}}).output, "#\"AB.fgz\r\n" + tail);
}

// The program ignores SIGXFSZ itself, so the limit ends the run with 101
// whether the parent left the signal at its default (which kills) or ignored it.
TEST(OutputFailure, AFileSizeLimitEndsWith101AfterWhatFitted) {
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(manyLines(50)));
  const std::string full = runToFile({dir.path(), {"plan"}}).output;
  ASSERT_GT(full.size(), 3000u);
  const bool emulated = std::getenv("FIGCONV_TEST_EMULATOR") != nullptr;
  for (bool signalIgnored : {false, true}) {
    for (long limit : {1000L, 1024L, 0L}) {
      // An emulator such as valgrind writes small files of its own while it
      // starts, before the program can ignore the signal: no room at all
      // would end the emulator, not the program.
      if (emulated && !signalIgnored && limit == 0) continue;
      ProgramOptions options{dir.path(), {"plan"}};
      options.fileSizeLimit = limit;
      options.fileSizeSignalIgnored = signalIgnored;
      const ProgramResult result = runToFile(options);
      EXPECT_EQ(result.status, 101) << limit << (signalIgnored ? ", SIGXFSZ ignored" : "");
      EXPECT_EQ(result.output, full.substr(0, static_cast<std::size_t>(limit))) << limit;
    }
  }
}

TEST(OutputFailure, AClosedPipeIsARefusedWrite) {
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(manyLines(50)));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const pid_t pid = startProgram({dir.path(), {"plan"}}, ends[1]);
  ::close(ends[1]);
  EXPECT_EQ(waitForProgram(pid), 160);
}

TEST(OutputFailure, AFullDeviceIsAFullDisk) {
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(manyLines(3)));
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  const pid_t pid = startProgram({dir.path(), {"plan"}}, full);
  ::close(full);
  // A character device: the first line's hand-over is refused for want of room.
  EXPECT_EQ(waitForProgram(pid), 101);
}

// The user's interrupt while the program is blocked writing to a full pipe:
// status 255, no report, and the reader gets an exact prefix of the stream
// that holds everything the program had buffered.
TEST(Interrupt, WhileBlockedOnAFullPipe) {
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(manyLines(3000)));
  const std::string full = runToFile({dir.path(), {"plan"}}).output;
  ASSERT_GT(full.size(), 200000u);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const pid_t pid = startProgram({dir.path(), {"plan"}}, ends[1]);
  ::close(ends[1]);
  // Wait until the pipe is full, so the program is blocked in its next write.
  const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int held = 0; held < capacity && std::chrono::steady_clock::now() < giveUp;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::ioctl(ends[0], FIONREAD, &held), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  std::string received;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
    if (got > 0)
      received.append(chunk, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
      break;
  }
  ::close(ends[0]);
  EXPECT_EQ(waitForProgram(pid), 255);
  ASSERT_LT(received.size(), full.size());
  EXPECT_EQ(received, full.substr(0, received.size()));
  EXPECT_EQ(received.size() % 128, 0u) << "the piece being written was finished";
  EXPECT_GE(received.size(), static_cast<std::size_t>(capacity));
}

}  // namespace
}  // namespace figtest
