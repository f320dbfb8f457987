/*
 * Checks the helpers that name, encode, write and read back the small files kept beside a figure's
 * output. The name and state tests work on strings alone; the others use real files, each in its
 * own ScratchDirectory. State text made by encodeState must come back through decodeState under
 * the same figure name, while replaceFile is judged by what target holds afterwards and by whether
 * the temporary file is gone.
 */
#include "figtool/batch_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "e2e/run_program.hpp"

namespace figtool {
namespace {

namespace fs = std::filesystem;

TEST(BatchFiles, HiddenNamesFollowTheFigureFileName) {
  EXPECT_EQ(stateFileName("plan.fgz"), ".plan.fgz.state");
  EXPECT_EQ(temporaryFileName("PLAN.FGZ"), ".PLAN.FGZ.tmp");
  EXPECT_NE(stateFileName("a.fgz"), stateFileName("a.FGZ"));
  EXPECT_NE(temporaryFileName("a.fgz"), temporaryFileName("a.FGZ"));
}

TEST(BatchFiles, HiddenNamesOfLongFigureNamesStayWithinTheNameLimit) {
  // The dot and suffix add 7 bytes for .state and 5 for .tmp, so 248 and 250 are the longest names
  // kept whole within 255. At 249 only the state name turns to the hash form; at 255 both do.
  for (std::size_t length : {240u, 248u, 249u, 250u, 255u}) {
    const std::string figure = std::string(length - 4, 'x') + ".fgz";
    const std::string other = std::string(length - 4, 'y') + ".fgz";
    for (const std::string& name : {stateFileName(figure), temporaryFileName(figure)}) {
      EXPECT_LE(name.size(), 255u) << length;
      EXPECT_EQ(name[0], '.');
    }
    EXPECT_NE(stateFileName(figure), stateFileName(other)) << length;
    EXPECT_NE(stateFileName(figure), temporaryFileName(figure)) << length;
  }
}

TEST(BatchFiles, AStateReadsBackAsWritten) {
  const FigureState states[] = {
      {1234, 1700000000123456789, 0, 258, true},
      {0, -5, 100, 33, true},
      {-1, 0, 0, 0, false},
      {9007199254740993, 42, 255, 18446744073709551615ull, true},
  };
  // decodeState builds the expected name line again and compares it, so names with tabs, newlines
  // or backslashes never have to be parsed back.
  for (const char* name : {"plan.fgz", "t\tx\n.FGZ", "a\\b.fgz"}) {
    for (const FigureState& state : states) {
      const std::optional<FigureState> back = decodeState(name, encodeState(name, state));
      ASSERT_TRUE(back.has_value()) << name;
      EXPECT_EQ(back->figureSize, state.figureSize);
      EXPECT_EQ(back->figureTime, state.figureTime);
      EXPECT_EQ(back->status, state.status);
      EXPECT_EQ(back->streamSize, state.streamSize);
      EXPECT_EQ(back->read, state.read);
    }
  }
}

TEST(BatchFiles, AStateOfAnotherFigureOrDamagedIsNoState) {
  const std::string good = encodeState("plan.fgz", {1234, 99, 0, 258, true});
  ASSERT_TRUE(decodeState("plan.fgz", good).has_value());
  EXPECT_FALSE(decodeState("PLAN.FGZ", good).has_value());
  EXPECT_FALSE(decodeState("plan.fg", good).has_value());
  // Each cut loses at least the final newline. A cut just after the header or name line still ends
  // in one, and is refused for being no longer than the expected start.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(decodeState("plan.fgz", good.substr(0, cut)).has_value()) << cut;
  }
  // An added "1\n" still yields five numbers and a closing newline; only the count of consumed
  // characters, 16 of 18, gives it away.
  const std::string damaged[] = {
      good + "x",
      good + "1\n",
      "figtool batch state 2\nplan.fgz\n1234 99 0 258 1\n",
      "figtool batch state 1\nplan.fgz\n1234 99 256 258 1\n",
      "figtool batch state 1\nplan.fgz\n1234 99 -1 258 1\n",
      "figtool batch state 1\nplan.fgz\n1234 99 0 258 2\n",
      "figtool batch state 1\nplan.fgz\n1234 99 0 258\n",
      "figtool batch state 1\nplan.fgz\n1234 99 0 x 1\n",
  };
  for (const std::string& text : damaged) EXPECT_FALSE(decodeState("plan.fgz", text)) << text;
}

TEST(BatchFiles, AReplacedFileIsWholeAndLeavesNoTemporaryFile) {
  figtest::ScratchDirectory dir;
  const fs::path target = fs::path(dir.path()) / "plan.txt";
  const fs::path temporary = fs::path(dir.path()) / ".plan.fgz.tmp";
  const std::string first(70000, 'a');
  EXPECT_EQ(replaceFile(target, temporary, first.data(), first.size()), "");
  EXPECT_EQ(figtest::readFile(target.string()), first);
  EXPECT_EQ(replaceFile(target, temporary, "bc", 2), "");
  EXPECT_EQ(figtest::readFile(target.string()), "bc");
  // With no bytes the write loop never runs; opening the file is what creates it.
  EXPECT_EQ(replaceFile(target, temporary, "", 0), "");
  EXPECT_EQ(figtest::readFile(target.string()), "");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(BatchFiles, AFailedReplacementLeavesTheOldFile) {
  figtest::ScratchDirectory dir;
  const fs::path target = fs::path(dir.path()) / "plan.txt";
  ASSERT_EQ(writeWholeFile(target, "old", 3), "");
  // The rename cannot put a file where a directory is.
  const fs::path blocked = fs::path(dir.path()) / "blocked.txt";
  // The inner directory matters: replaceFile first removes target, which would succeed on an empty
  // directory and let the rename through.
  fs::create_directories(blocked / "inside");
  const fs::path temporary = fs::path(dir.path()) / ".x.tmp";
  EXPECT_NE(replaceFile(blocked, temporary, "new", 3), "");
  EXPECT_FALSE(fs::exists(temporary));
  // Nor write a file into a directory that is not there.
  EXPECT_NE(replaceFile(target, fs::path(dir.path()) / "missing" / ".x.tmp", "new", 3), "");
  EXPECT_EQ(figtest::readFile(target.string()), "old");
}

TEST(BatchFiles, SmallFilesAndStamps) {
  figtest::ScratchDirectory dir;
  const fs::path path = fs::path(dir.path()) / "state";
  ASSERT_EQ(writeWholeFile(path, "12345", 5), "");
  EXPECT_EQ(readSmallFile(path, 5), std::optional<std::string>("12345"));
  // One byte beyond the limit is asked for, so limit 4 reads all 5 bytes and sees that the file is
  // too long.
  EXPECT_FALSE(readSmallFile(path, 4).has_value());
  EXPECT_FALSE(readSmallFile(fs::path(dir.path()) / "missing", 5).has_value());

  const std::optional<FileStamp> stamp = fileStamp(path);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->size, 5);
  // Only the modification time is set, to 1000000000 seconds; the size stays 5, so time alone must
  // show the change.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const std::optional<FileStamp> touched = fileStamp(path);
  ASSERT_TRUE(touched.has_value());
  EXPECT_NE(touched->time, stamp->time);
  EXPECT_FALSE(fileStamp(fs::path(dir.path()) / "missing").has_value());
}

}  // namespace
}  // namespace figtool
