#include "driver/write_ahead.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.hpp"
#include "fake_system.hpp"
#include "figure_builder.hpp"
#include "same_records.hpp"

namespace figconv {
namespace {

using figtest::buildFigure;
using figtest::FakeSystem;
using figtest::Operation;

// Records of every group whose attributes change now and then (so that the
// commands before a chunk's first record depend on the record before it),
// on more than one layer (so that the ordering moves them), and strings of
// every length up to beyond a piece.
std::string manyRecords() {
  std::string lines, texts, strings;
  const int lineCount = 300, circleCount = 40, pointCount = 70, textCount = 45;
  for (int i = 0; i < lineCount; ++i) {
    lines += "line x1=" + std::to_string(i) + " y1=-" + std::to_string(i % 17) +
             ".25 x2=" + std::to_string(i * 3) + " y2=1e" + std::to_string(i % 30) +
             " ly=" + std::to_string(i % 250 / 80) + " lc=" + std::to_string(i / 7 % 3) +
             " lt=" + std::to_string(i / 11 % 2) + " flagsB=" + std::to_string(i % 3 * 0x40) + "\n";
  }
  for (int i = 0; i < circleCount; ++i) {
    lines += "circle real1=" + std::to_string(i) + ".5 fixed1=" + std::to_string(i * 65536 + 77) +
             " scaled=" + std::to_string(i * 37 - 500) + " ly=" + std::to_string(i % 2) +
             " lc=" + std::to_string(i / 5) + " flags=0x20\n";
  }
  for (int i = 0; i < pointCount; ++i) {
    lines += "point x=" + std::to_string(i) + " y=0.1 ly=" + std::to_string(i % 4 == 0 ? 200 : 3) +
             " pn=" + std::to_string(i / 9) + "\n";
  }
  for (int i = 0; i < textCount; ++i) {
    texts += "text x1=1 y1=" + std::to_string(i) + " x2=4 y2=" + std::to_string(i * 2) +
             " cn=" + std::to_string(i / 4 % 5) + " ly=" + std::to_string(i % 3) + " kind=0x" +
             (i % 2 ? "41" : "80") + "\n";
    strings += "string \"" +
               std::string(static_cast<std::size_t>(i * 7), static_cast<char>('a' + i % 26)) +
               "\"\n";
  }
  return "countline \"" + std::to_string(lineCount) + "," + std::to_string(circleCount) + "," +
         std::to_string(pointCount) + "," + std::to_string(textCount) + ",\"\n" + lines + texts +
         strings;
}

struct Conversion {
  int status = -1;
  std::string output;
  std::vector<std::size_t> writeSizes;
  FigureTables tables;
};

// One conversion of the figure as plan.fgz, standard output a file, with the
// fault injected first when given.
Conversion convert(const std::vector<std::uint8_t>& figure, const WritingAhead& ahead,
                   void (*fault)(FakeSystem&) = nullptr) {
  FakeSystem system;
  system.addFile("plan.fgz", figure);
  if (fault != nullptr) fault(system);
  ConversionStorage storage;
  storage.ahead = ahead;
  Conversion run;
  run.status = runConversion(system, "plan", storage);
  run.output = system.output();
  run.writeSizes = system.writeSizes;
  run.tables = storage.tables;
  return run;
}

void expectSameRun(const Conversion& expected, const Conversion& actual) {
  EXPECT_EQ(expected.status, actual.status);
  EXPECT_EQ(expected.writeSizes, actual.writeSizes);
  EXPECT_TRUE(expected.output == actual.output)
      << expected.output.size() << " bytes expected, " << actual.output.size() << " written";
  EXPECT_TRUE(figtest::sameRecordsInOrder(expected.tables, actual.tables))
      << "the tables are left in another order";
}

TEST(AheadWriter, StartsOnlyForAFileOrPipeAndAFigureWorthIt) {
  FakeSystem system;
  const struct {
    const char* what;
    unsigned helpers;
    long fromRecords;
    std::int16_t counts[4];
    bool characterDevice;
    bool wanted;
    bool started;
  } cases[] = {
      {"enough records", 2, 10, {4, 3, 2, 1}, false, true, true},
      {"no helpers", 0, 10, {4, 3, 2, 1}, false, false, false},
      {"one record short", 2, 11, {4, 3, 2, 1}, false, true, false},
      {"negative counts add nothing", 2, 5, {-300, 3, 2, -1}, false, true, true},
      {"negative counts do not count", 2, 6, {-300, 3, 2, -1}, false, true, false},
      {"a character device", 2, 10, {4, 3, 2, 1}, true, false, false},
  };
  for (const auto& c : cases) {
    system.characterDevice = c.characterDevice;
    IoState io;
    OutputChannel channel;
    openOutput(channel, system, io);
    FigureTables tables;
    tables.lineCount = c.counts[0];
    tables.circleCount = c.counts[1];
    tables.pointCount = c.counts[2];
    tables.textCount = c.counts[3];
    WritingAhead settings;
    settings.helpers = c.helpers;
    settings.fromRecords = c.fromRecords;
    AheadWriter ahead(settings, tables, channel);
    EXPECT_EQ(ahead.wanted(), c.wanted) << c.what;
    if (ahead.wanted()) ahead.tableRead(Group::lines);
    EXPECT_EQ(ahead.started(), c.started) << c.what;
    ahead.stop();
    EXPECT_FALSE(ahead.started()) << c.what;
  }
}

// Every number of helpers, with chunks of one record (the ring wraps around
// many times), of a few, and of more than a table holds.
TEST(WriteAhead, GivesTheSameStreamPiecesAndOrder) {
  const std::vector<std::uint8_t> figure = buildFigure(manyRecords());
  const Conversion expected = convert(figure, WritingAhead{});
  ASSERT_EQ(expected.status, 0);
  ASSERT_GT(expected.writeSizes.size(), 100u);
  const struct {
    unsigned helpers;
    int chunkRecords;
  } cases[] = {{1, 1}, {1, 256}, {2, 7}, {3, 2}, {3, 5000}, {8, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("helpers " + std::to_string(c.helpers) + ", chunks of " +
                 std::to_string(c.chunkRecords));
    expectSameRun(expected, convert(figure, WritingAhead{c.helpers, 1, c.chunkRecords}));
  }
}

// A run that ends at its first hand-over, or on the user's interrupt in the
// middle of the stream, ends as on the run's own thread, and its tables are
// still ordered in full.
TEST(WriteAhead, EndsEarlyAsTheRunsOwnThreadDoes) {
  const std::vector<std::uint8_t> figure = buildFigure(manyRecords());
  void (*const faults[])(FakeSystem&) = {
      [](FakeSystem& s) { s.failAt(Operation::write, 1, 160); },
      [](FakeSystem& s) { s.shortenAt(Operation::write, 40, 100); },
      [](FakeSystem& s) { s.interruptAt(Operation::write, 77, 5); },
      [](FakeSystem& s) { s.outputCapacity = 20000; },
  };
  for (const auto fault : faults) {
    const Conversion expected = convert(figure, WritingAhead{}, fault);
    ASSERT_NE(expected.status, 0);
    expectSameRun(expected, convert(figure, WritingAhead{2, 1, 5}, fault));
  }
}

}  // namespace
}  // namespace figconv
