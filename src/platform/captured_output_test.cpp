#include "platform/captured_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "driver/run.hpp"
#include "fake_system.hpp"
#include "figure_builder.hpp"

namespace figconv {
namespace {

// The stream of a figure as a file receives it, straight from the fake
// system's standard output.
std::string directStream(const std::string& description) {
  figtest::FakeSystem files;
  files.addFile("plan.fgz", figtest::buildFigure(description));
  runConversion(files, "plan");
  return files.output();
}

TEST(CapturedOutput, OneCaptureServesRunsOnOneFileSystemAfterAnother) {
  const char* const descriptions[] = {
      "countline \"2,0,0,1,\"\nline x1=1 lc=1\nline x2=5 lc=2\ntext x1=3 cn=4\nstring \"AB\"",
      "countline \"0,0,1,0,\"\npoint x=7 y=8 pn=3",
      "countline \"1,0,0,0,\"\ntruncate 300",
  };
  // Holds a figure of the same name, so a run that still read from here after attach() would leave
  // its mark in first.opened.
  figtest::FakeSystem first;
  first.addFile("plan.fgz", figtest::buildFigure(descriptions[0]));
  CapturedOutputSystem capture(first);
  ConversionStorage storage;
  for (const char* description : descriptions) {
    figtest::FakeSystem files;
    files.addFile("plan.fgz", figtest::buildFigure(description));
    capture.attach(files);
    // attach() keeps the earlier output; without this the second figure's bytes would follow the
    // first's.
    capture.clear();
    const ConversionOutcome outcome = convertFigure(capture, "plan", storage);
    const std::string expected = directStream(description);
    EXPECT_EQ(capture.output(), expected);
    EXPECT_EQ(capture.bytes(), expected.size());
    EXPECT_EQ(outcome.bytesWritten, expected.size());
    EXPECT_EQ(files.opened, std::vector<std::string>{"plan.fgz"});
    EXPECT_TRUE(first.opened.empty());
  }
}

// Line feeds at known places, in runs that end on either side of the
// counting's blocks and lanes, one with more than 255 in a single lane.
TEST(CapturedOutput, CountsLineFeedsOfEveryLength) {
  const std::size_t lengths[] = {0, 1, 31, 32, 33, 255 * 32 - 1, 255 * 32, 255 * 32 + 1, 20000};
  for (const std::size_t length : lengths) {
    for (const std::size_t every : {std::size_t{1}, std::size_t{3}, std::size_t{32}}) {
      std::string bytes(length, 'x');
      std::uint64_t expected = 0;
      for (std::size_t at = 0; at < length; at += every, ++expected) bytes[at] = '\n';
      EXPECT_EQ(countLineFeeds(reinterpret_cast<const std::uint8_t*>(bytes.data()), length),
                expected)
          << length << " bytes, a line feed every " << every;
    }
  }
}

// Kept or only counted, a capture tells the same lines, in pieces of any
// size.
TEST(CapturedOutput, KeptAndCountedCapturesTellTheSameLines) {
  figtest::FakeSystem files;
  CapturedOutputSystem kept(files);
  CapturedOutputSystem counted(files, false);
  const std::string piece = "10\n20.5\n\nLINE\n";
  for (std::size_t size = 1; size <= piece.size(); ++size) {
    kept.clear();
    counted.clear();
    for (int round = 0; round < 300; ++round) {
      for (std::size_t at = 0; at < piece.size(); at += size) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data()) + at;
        const std::size_t count = std::min(size, piece.size() - at);
        kept.writeStandardOutput(data, count);
        counted.writeStandardOutput(data, count);
      }
    }
    EXPECT_EQ(kept.lines(), 300u * 4u) << "pieces of " << size;
    EXPECT_EQ(counted.lines(), 300u * 4u) << "pieces of " << size;
    EXPECT_EQ(kept.bytes(), counted.bytes());
  }
}

// Bytes written into lent room and bytes handed over make one stream in
// the order they came, however far the storage grows between them; bytes
// of a loan past what is kept are not part of it. A capture that only
// counts keeps none and counts the lines of what it is told to keep.
TEST(CapturedOutput, LentRoomAndWritesMakeOneStream) {
  figtest::FakeSystem files;
  for (const bool keep : {true, false}) {
    CapturedOutputSystem capture(files, keep);
    EXPECT_NE(capture.lendStandardOutputRoom(0), nullptr);
    capture.keepStandardOutputRoom(0);
    for (int run = 0; run < 2; ++run) {
      capture.clear();
      std::string expected;
      std::uint64_t lines = 0;
      // Loans up to 300,000 bytes: well past the storage's first size.
      for (std::size_t size = 1; size <= 300000; size = size * 7 + 3) {
        const std::string written(size % 50, static_cast<char>('a' + size % 26));
        capture.writeStandardOutput(reinterpret_cast<const std::uint8_t*>(written.data()),
                                    written.size());
        expected += written;
        std::uint8_t* room = capture.lendStandardOutputRoom(size + 10);
        ASSERT_NE(room, nullptr);
        for (std::size_t at = 0; at < size + 10; ++at) {
          room[at] = static_cast<std::uint8_t>(at % 5 == 0 ? '\n' : 'A' + at % 26);
        }
        capture.keepStandardOutputRoom(size);
        expected.append(reinterpret_cast<const char*>(room), size);
        lines += (size + 4) / 5;
      }
      EXPECT_EQ(capture.bytes(), expected.size()) << keep;
      EXPECT_EQ(capture.lines(), lines) << keep;
      EXPECT_EQ(capture.output(), keep ? expected : "") << run;
    }
  }
}

}  // namespace
}  // namespace figconv
