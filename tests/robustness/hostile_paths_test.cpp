// The built program against hostile names and directories on a real file
// system: names at and beyond the length limit, control bytes, double-byte
// characters (one whose second byte is the backslash), all 99 numbered
// directories in place, and a current directory of 10,000 entries. Each run
// must end promptly with the documented outcome.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "figure_builder.hpp"

namespace figtest {
namespace {

constexpr auto Prompt = std::chrono::seconds(20);

// A figure with one point at x = marker (1 to 9), so a test can tell which
// file was converted from the stream.
std::vector<std::uint8_t> figureMarked(int marker) {
  return buildFigure("countline \"0,0,1,0,\"\npoint x=" + std::to_string(marker) + "\n");
}

std::string streamMarked(const std::string& figureName, int marker) {
  return "#" + figureName + "\r\nly0\r\npn0\r\nz2\r\npt  " + std::to_string(marker) +
         ".000000E+0000  0.000000E+0000\r\n";
}

struct TimedResult {
  ProgramResult result;
  std::chrono::steady_clock::duration took;
};

TimedResult runTimed(const ProgramOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  TimedResult timed{runToFile(options), {}};
  timed.took = std::chrono::steady_clock::now() - start;
  return timed;
}

void expectEnd(const TimedResult& run, int status, const std::string& output,
               const std::string& context) {
  EXPECT_EQ(run.result.status, status) << context;
  EXPECT_EQ(run.result.output, output) << context;
  EXPECT_LT(run.took, Prompt) << context;
}

// An empty file with the given raw name, created in the directory.
void touch(const std::string& directory, const std::string& name) {
  const int fd =
      ::open((directory + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ::close(fd);
}

TEST(HostileNames, ThreeHundredBytesInOneWordAreNotLookedFor) {
  ScratchDirectory dir;
  dir.write("plan.fgz", figureMarked(1));
  const std::string plain(300, 'p');
  expectEnd(runTimed({dir.path(), {plain}}), 0, "", "300 plain bytes");
  // 150 double-byte characters (Shift-JIS 0x82 0xA0).
  std::string doubleByte;
  for (int i = 0; i < 150; ++i) doubleByte += "\x82\xa0";
  expectEnd(runTimed({dir.path(), {doubleByte}}), 0, "", "300 bytes of double-byte characters");
}

TEST(HostileNames, TheLongestNameIsFoundAsOneFileName) {
  // 125 double-byte characters and one byte more: with ".fgz" 255 bytes, as
  // long as a file name may be here; found and shown byte for byte.
  ScratchDirectory dir;
  std::string name;
  for (int i = 0; i < 125; ++i) name += "\x82\xa0";
  name += "x";
  dir.write(name + ".fgz", figureMarked(2));
  expectEnd(runTimed({dir.path(), {name}}), 0, streamMarked(name + ".fgz", 2), "255-byte name");
}

TEST(HostileNames, ControlBytesSeparateWords) {
  ScratchDirectory dir;
  dir.write("plan.fgz", figureMarked(3));
  touch(dir.path(), "\x01.fgz");
  // Leading control bytes are skipped; a word of control bytes only is no word.
  expectEnd(runTimed({dir.path(), {"\x1b\x07plan\x7f"}}), 0, "",
            "DEL is a word byte, so plan\\x7f.fgz is looked for and not found");
  expectEnd(runTimed({dir.path(), {"\x1b\x07plan"}}), 0, streamMarked("plan.fgz", 3),
            "leading control bytes");
  expectEnd(runTimed({dir.path(), {"\x01\x02\x1f", "\x01"}}), 0, "", "control bytes only");
}

TEST(HostileNames, BytesAbove0x7FAreWordBytes) {
  ScratchDirectory dir;
  const std::string name =
      "pl\x7f"
      "an\xff";
  dir.write(name + ".fgz", figureMarked(4));
  expectEnd(runTimed({dir.path(), {name}}), 0, streamMarked(name + ".fgz", 4),
            "DEL and 0xFF in the name");
}

TEST(HostileNames, DoubleByteCharactersKeepTheirSecondByte) {
  ScratchDirectory dir;
  // "\x82\x41" and "\x82\x61" are different characters: the second byte is
  // not a letter and is not matched without regard to case.
  dir.write("\x82\x41.fgz", figureMarked(5));
  expectEnd(runTimed({dir.path(), {"\x82\x61"}}), 0, "", "second byte 0x61 against 0x41");
  expectEnd(runTimed({dir.path(), {"\x82\x41"}}), 0, streamMarked("\x82\x41.fgz", 5),
            "the exact name");
  // Letters after a double-byte character still match without regard to case.
  dir.write("\x82\xa0PLAN.FGZ", figureMarked(6));
  expectEnd(runTimed({dir.path(), {"\x82\xa0plan"}}), 0, streamMarked("\x82\xa0plan.fgz", 6),
            "letters after a double-byte character");
}

TEST(HostileNames, ASecondByte5CIsNoSeparator) {
  ScratchDirectory dir;
  // "\x95\x5c" is one character: "\x95\\plan" names the file "\x95\x5cplan.fgz"
  // in the current directory, not plan.fgz in a directory "\x95".
  dir.write("\x95/plan.fgz", figureMarked(1));
  dir.write("\x95\x5cplan.fgz", figureMarked(2));
  expectEnd(runTimed({dir.path(), {"\x95\\plan"}}), 0, streamMarked("\x95\\plan.fgz", 2),
            "one component");
  // Followed by a real separator, the character is a directory's name.
  dir.write("ZUKEI_3_/\x95\x5c/plan.fgz", figureMarked(3));
  expectEnd(runTimed({dir.path(), {"\x95\\\\plan"}}), 0, streamMarked("\x95\\\\plan.fgz", 3),
            "a directory named by the character, in a numbered directory");
  // A lead byte at the end of the argument pairs with the "." of ".fgz".
  dir.write("plan\x95.fgz", figureMarked(4));
  expectEnd(runTimed({dir.path(), {"plan\x95"}}), 0, streamMarked("plan\x95.fgz", 4),
            "a trailing lead byte");
}

std::string numbered(int i) {
  std::string suffix = std::to_string(i) + "_";
  return "ZUKEI_" + suffix.substr(0, 2);
}

TEST(HostileDirectories, AllNinetyNineNumberedDirectories) {
  ScratchDirectory dir;
  for (int i = 1; i <= 99; ++i) {
    dir.makeDirectory(numbered(i));
    if (i < 99) dir.makeDirectory(numbered(i) + "/plan.fgz");  // passed over: not a file
  }
  expectEnd(runTimed({dir.path(), {"plan"}}), 0, "", "no figure anywhere");
  dir.write("ZUKEI_99/plan.fgz", figureMarked(1));
  dir.write("ZUKEI_100/plan.fgz", figureMarked(2));  // never tried
  expectEnd(runTimed({dir.path(), {"plan"}}), 0, streamMarked("plan.fgz", 1), "only in ZUKEI_99");
}

class CrowdedDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 10000; ++i) {
      touch(dir.path(), "entry" + std::to_string(i) + (i % 2 == 0 ? ".fgz" : ".dat"));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  ScratchDirectory dir;
};

TEST_F(CrowdedDirectory, WithoutTheFigureEndsPromptlyWithNothing) {
  expectEnd(runTimed({dir.path(), {"plan"}}), 0, "", "10,000 entries, no figure");
  expectEnd(runTimed({dir.path(), {"ENTRY"}}), 0, "", "a prefix of the names is no match");
}

TEST_F(CrowdedDirectory, FindsTheFigureUnderADifferentlyCasedName) {
  dir.write("PLAN.FGZ", figureMarked(1));
  expectEnd(runTimed({dir.path(), {"plan"}}), 0, streamMarked("plan.fgz", 1),
            "10,000 entries and PLAN.FGZ");
  dir.write("zukei_99/Sub/Deep.Fgz", figureMarked(2));
  expectEnd(runTimed({dir.path(), {"sub\\deep"}}), 0, streamMarked("sub\\deep.fgz", 2),
            "in ZUKEI_99, every component cased differently");
}

}  // namespace
}  // namespace figtest
