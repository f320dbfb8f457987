// Finding the figure file on a real file system: the search order, matching
// without regard to case, backslashes, and entries that are not figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "figure_builder.hpp"

namespace figtest {
namespace {

// A figure with one point at x = marker, so each test can tell which file
// was converted from the stream.
std::vector<std::uint8_t> figureMarked(int marker) {
  return buildFigure("countline \"0,0,1,0,\"\npoint x=" + std::to_string(marker) + "\n");
}

std::string streamMarked(const std::string& figureName, int marker) {
  return "#" + figureName + "\r\nly0\r\npn0\r\nz2\r\npt  " + std::to_string(marker) +
         ".000000E+0000  0.000000E+0000\r\n";
}

TEST(Search, TheCurrentDirectoryComesFirst) {
  ScratchDirectory dir;
  dir.write("plan.fgz", figureMarked(1));
  dir.write("ZUKEI_1_/plan.fgz", figureMarked(2));
  EXPECT_EQ(runToFile({dir.path(), {"plan"}}).output, streamMarked("plan.fgz", 1));
}

TEST(Search, TheNumberedDirectoriesFollowInOrder) {
  ScratchDirectory dir;
  dir.write("ZUKEI_1/plan.fgz", figureMarked(1));  // never a search directory
  dir.write("ZUKEI_10/plan.fgz", figureMarked(2));
  dir.write("ZUKEI_11/plan.fgz", figureMarked(3));
  dir.makeDirectory("ZUKEI_2_");
  EXPECT_EQ(runToFile({dir.path(), {"plan"}}).output, streamMarked("plan.fgz", 2));
}

TEST(Search, ADirectoryWithTheFiguresNameIsPassedOver) {
  ScratchDirectory dir;
  dir.makeDirectory("plan.fgz");
  dir.write("ZUKEI_1_/plan.fgz", figureMarked(4));
  EXPECT_EQ(runToFile({dir.path(), {"plan"}}).output, streamMarked("plan.fgz", 4));
}

TEST(Search, NamesMatchWithoutRegardToCase) {
  ScratchDirectory dir;
  dir.write("zukei_3_/PLAN.FGZ", figureMarked(5));
  // The stream shows the name as typed, not as found.
  EXPECT_EQ(runToFile({dir.path(), {"Plan"}}).output, streamMarked("Plan.fgz", 5));
}

TEST(Search, TheExactNameWinsThenTheFirstInByteOrder) {
  ScratchDirectory dir;
  dir.write("plan.fgz", figureMarked(1));
  dir.write("PLAN.FGZ", figureMarked(2));
  EXPECT_EQ(runToFile({dir.path(), {"plan"}}).output, streamMarked("plan.fgz", 1));

  ScratchDirectory other;
  other.write("Plan.fgz", figureMarked(3));
  other.write("PLAN.FGZ", figureMarked(4));  // "PLAN.FGZ" < "Plan.fgz" byte by byte
  EXPECT_EQ(runToFile({other.path(), {"plan"}}).output, streamMarked("plan.fgz", 4));
}

TEST(Search, EachComponentSpeltAsTypedWinsOverOthersThatSortFirst) {
  ScratchDirectory dir;
  dir.write("sub/plan.fgz", figureMarked(1));
  dir.write("SUB/PLAN.fgz", figureMarked(2));  // "SUB" < "sub" byte by byte
  EXPECT_EQ(runToFile({dir.path(), {"sub\\PLAN"}}).output, streamMarked("sub\\PLAN.fgz", 1));
}

TEST(Search, ABackslashSeparatesDirectories) {
  ScratchDirectory dir;
  dir.write("sub/plan.fgz", figureMarked(6));
  EXPECT_EQ(runToFile({dir.path(), {"sub\\plan"}}).output, streamMarked("sub\\plan.fgz", 6));
  ScratchDirectory numbered;
  numbered.write("ZUKEI_7_/Sub/plan.fgz", figureMarked(7));
  EXPECT_EQ(runToFile({numbered.path(), {"sub\\plan"}}).output, streamMarked("sub\\plan.fgz", 7));
}

TEST(Search, ADoubleByteCharacterEndingIn5CIsNotSplit) {
  ScratchDirectory dir;
  const std::string name = "\x95\x5c";  // one Shift-JIS character
  dir.write(name + ".fgz", figureMarked(8));
  EXPECT_EQ(runToFile({dir.path(), {name}}).output, streamMarked(name + ".fgz", 8));
}

TEST(Search, AReadOnlyFigureIsConverted) {
  ScratchDirectory dir;
  dir.write("plan.fgz", figureMarked(9));
  ASSERT_EQ(::chmod((dir.path() + "/plan.fgz").c_str(), 0444), 0);
  ProgramOptions options{dir.path(), {"plan"}};
  options.asUnprivilegedUser = true;  // root could open it for writing as well
  EXPECT_EQ(runToFile(options).output, streamMarked("plan.fgz", 9));
}

TEST(Search, AnUnreadableFigureWritesNothing) {
  ScratchDirectory dir;
  dir.write("plan.fgz", figureMarked(1));
  dir.write("ZUKEI_1_/plan.fgz", figureMarked(2));
  ASSERT_EQ(::chmod((dir.path() + "/plan.fgz").c_str(), 0000), 0);
  ProgramOptions options{dir.path(), {"plan"}};
  options.asUnprivilegedUser = true;
  const ProgramResult result = runToFile(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");  // and the numbered directory is not tried
}

TEST(Search, EntriesThatAreNotRegularFilesAreNotRead) {
  const struct {
    const char* name;
    const char* target;  // a symbolic link to it, or a FIFO when null
    bool fed;            // the FIFO holds a whole figure, written into it beforehand
  } entries[] = {{"fifo", nullptr, false},
                 {"fifo holding a figure", nullptr, true},
                 {"zero", "/dev/zero", false},
                 {"null", "/dev/null", false}};
  for (const auto& entry : entries) {
    ScratchDirectory dir;
    const std::string path = dir.path() + "/plan.fgz";
    if (entry.target)
      ASSERT_EQ(::symlink(entry.target, path.c_str()), 0);
    else
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    int reader = -1;
    if (entry.fed) {
      // The writer opens for reading and writing, so its open does not wait,
      // writes the figure (far less than the FIFO's buffer) and goes; the
      // reader kept open holds the bytes, so a program that read the FIFO
      // would get the whole figure and then its end.
      const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      const std::vector<std::uint8_t> figure = figureMarked(3);
      ASSERT_EQ(::write(writer, figure.data(), figure.size()), static_cast<ssize_t>(figure.size()));
      ::close(writer);
    }
    dir.write("ZUKEI_1_/plan.fgz", figureMarked(1));
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = runToFile({dir.path(), {"plan"}});
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(result.status, 0) << entry.name;
    EXPECT_EQ(result.output, "") << entry.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << entry.name;
  }
}

TEST(Search, ANameOver255BytesIsNotFound) {
  ScratchDirectory dir;
  // No length is cut: a 251-byte argument (255 bytes with ".fgz") is found...
  const std::string name = std::string(100, 'd') + "\\" + std::string(150, 'n');
  dir.write(std::string(100, 'd') + "/" + std::string(150, 'n') + ".fgz", figureMarked(1));
  EXPECT_EQ(runToFile({dir.path(), {name}}).output, streamMarked(name + ".fgz", 1));
  // ...and one of 300 bytes is not looked for at all.
  const std::string longer = std::string(150, 'd') + "/" + std::string(149, 'n');
  dir.write(longer + ".fgz", figureMarked(2));
  const ProgramResult result = runToFile({dir.path(), {longer}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

TEST(Search, NamesWithControlBytesAreWordEnds) {
  ScratchDirectory dir;
  dir.write("plan.fgz", figureMarked(3));
  EXPECT_EQ(runToFile({dir.path(), {"plan\x01rest"}}).output, streamMarked("plan.fgz", 3));
}

}  // namespace
}  // namespace figtest
