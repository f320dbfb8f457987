#include "driver/run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_system.hpp"
#include "figure_builder.hpp"
#include "platform/captured_output.hpp"

namespace figconv {
namespace {

using figtest::buildFigure;
using figtest::FakeSystem;
using figtest::Operation;

TEST(FirstArgument, TakesTheFirstWord) {
  const struct {
    std::string commandLine;
    std::string word;
  } cases[] = {
      {"", ""},
      {" \t  ", ""},
      {std::string("\0\x01\x1f\x20", 4), ""},
      {"\tABC DEF", "ABC"},
      {"\"AB CD", "\"AB"},
      {"plan", "plan"},
      {"  -x/y\\z  more", "-x/y\\z"},
      {"\x95\x5c\xff\x21 rest", "\x95\x5c\xff\x21"},
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstArgument(c.commandLine), c.word) << c.commandLine;
}

TEST(RuntimeErrorReport, ShowsTheNumberAndPlace) {
  const struct {
    std::uint16_t number;
    ErrorLocation location;
    std::string text;
  } cases[] = {
      {100, {0, 0}, "Runtime error 100 at 0000:0000.\r\n"},
      {6, {0x12AB, 0x00FF}, "Runtime error 006 at 12AB:00FF.\r\n"},
      {101, {0xFFFF, 0xA0B1}, "Runtime error 101 at FFFF:A0B1.\r\n"},
      {300, {0, 1}, "Runtime error 044 at 0000:0001.\r\n"},
  };
  for (const auto& c : cases) {
    const RuntimeErrorReport report = runtimeErrorReport(c.number, c.location);
    EXPECT_EQ(std::string(report.data(), report.size()), c.text);
  }
}

const char* const workedExample = R"(
  countline "2,0,0,1,"
  line x1=0 y1=0 x2=100 y2=0 lc=1 lt=1
  line x1=100 y1=0 x2=100 y2=50 lc=2 lt=1 flagsA=0x20
  text x1=10 y1=20 x2=40 y2=25 cn=3
  string "ABC"
)";

const std::string workedExampleStream =
    "#plan.fgz\r\nly0\r\nlc1\r\nlt1\r\nz2\r\n"
    "  0.000000E+0000  0.000000E+0000  1.000000E+0002  0.000000E+0000\r\n"
    "lc2\r\nz1\r\n"
    "  1.000000E+0002  0.000000E+0000  1.000000E+0002  5.000000E+0001\r\n"
    "ly0\r\ncn3\r\nz2\r\n"
    "ch  1.000000E+0001  2.000000E+0001  3.000000E+0001  5.000000E+0000 \"ABC\r\n";

TEST(RunConversion, WritesTheWorkedExample) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(workedExample));
  EXPECT_EQ(runConversion(system, "plan"), 0);
  EXPECT_EQ(system.output(), workedExampleStream);
  EXPECT_EQ(system.openFiles, 0);
}

TEST(RunConversion, WithoutAnArgumentLooksForNothing) {
  FakeSystem system;
  EXPECT_EQ(runConversion(system, " \t"), 0);
  EXPECT_TRUE(system.queries.empty());
  EXPECT_EQ(system.output(), "");
}

TEST(RunConversion, ReusedTablesStartFromZeroCounts) {
  auto storage = std::make_unique<ConversionStorage>();
  FakeSystem first;
  first.addFile("plan.fgz", buildFigure(workedExample));
  EXPECT_EQ(runConversion(first, "plan", *storage), 0);
  FakeSystem second;  // no figure here
  EXPECT_EQ(runConversion(second, "plan", *storage), 0);
  EXPECT_EQ(second.output(), "");
}

TEST(RunConversion, AFigureCutShortGivesOnlyTheReport) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(std::string(workedExample) + "truncate 430\n"));
  EXPECT_EQ(runConversion(system, "plan"), 100);
  EXPECT_EQ(system.output(), "Runtime error 100 at 0000:0000.\r\n");
}

TEST(RunConversion, AFailedWriteEndsWithTheReportLast) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(workedExample));
  system.failAt(Operation::write, 2, 6);
  EXPECT_EQ(runConversion(system, "plan"), 6);
  // Piece 1 arrived, piece 2 was lost, the rest of the value that filled it
  // went out at the end, and then the report.
  const std::string out = system.output();
  EXPECT_EQ(out.substr(0, 128), workedExampleStream.substr(0, 128));
  const std::string report = "Runtime error 006 at 0000:0000.\r\n";
  ASSERT_GE(out.size(), 128 + report.size());
  EXPECT_EQ(out.substr(out.size() - report.size()), report);
  const std::string rest = out.substr(128, out.size() - 128 - report.size());
  EXPECT_EQ(rest, workedExampleStream.substr(256, rest.size()));
}

TEST(RunConversion, AnInterruptEndsWith255AndNoReport) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(workedExample));
  system.interruptAt(Operation::write, 1, 128);  // arrives as the first piece is stored
  EXPECT_EQ(runConversion(system, "plan"), 255);
  EXPECT_EQ(system.output(), workedExampleStream.substr(0, 128));
}

TEST(RunConversion, AnInterruptDuringTheSearchWritesNothing) {
  FakeSystem system;
  system.addFile("ZUKEI_2_\\plan.fgz", buildFigure(workedExample));
  system.interruptAt(Operation::query, 1);
  EXPECT_EQ(runConversion(system, "plan"), 255);
  EXPECT_EQ(system.output(), "");
  EXPECT_TRUE(system.opened.empty());
}

TEST(RunConversion, OnACharacterDeviceEachLineIsHandedOver) {
  FakeSystem system;
  system.characterDevice = true;
  system.addFile("plan.fgz", buildFigure(workedExample));
  EXPECT_EQ(runConversion(system, "plan"), 0);
  EXPECT_EQ(system.output(), workedExampleStream);
  EXPECT_EQ(system.writeSizes.size(), 13u);
  EXPECT_EQ(system.writeSizes.front(), 11u);  // "#plan.fgz" and CR LF
}

// What a run says about itself, for whoever explains it.
TEST(ConversionOutcome, TellsHowTheRunEnded) {
  const struct {
    const char* what;
    std::string commandLine;
    std::string figure;  // a description; empty: no figure file
    std::function<void(FakeSystem&)> fault;
    RunEnd end;
    int status;
    std::uint16_t errorNumber;
    bool moreWords;
    LoadResult load;
  } cases[] = {
      {"no argument", " \t", "", nullptr, RunEnd::noArgument, 0, 0, false, LoadResult::notFound},
      {"converted", "plan", workedExample, nullptr, RunEnd::normal, 0, 0, false, LoadResult::read},
      {"further words", "plan *.fgz", workedExample, nullptr, RunEnd::normal, 0, 0, true,
       LoadResult::read},
      {"not found", "plan.fgz", "", nullptr, RunEnd::normal, 0, 0, false, LoadResult::notFound},
      {"cut short", "plan", std::string(workedExample) + "truncate 430\n", nullptr,
       RunEnd::runtimeError, 100, 100, false, LoadResult::read},
      {"a write refused", "plan", workedExample,
       [](FakeSystem& s) { s.failAt(Operation::write, 1, 6); }, RunEnd::runtimeError, 6, 6, false,
       LoadResult::read},
      {"interrupted", "plan", workedExample,
       [](FakeSystem& s) { s.interruptAt(Operation::write, 1, 128); }, RunEnd::interrupted, 255, 0,
       false, LoadResult::read},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    if (!c.figure.empty()) system.addFile("plan.fgz", buildFigure(c.figure));
    if (c.fault) c.fault(system);
    ConversionStorage storage;
    const ConversionOutcome outcome = convertFigure(system, c.commandLine, storage);
    EXPECT_EQ(outcome.end, c.end) << c.what;
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.errorNumber, c.errorNumber) << c.what;
    EXPECT_EQ(outcome.moreWords, c.moreWords) << c.what;
    EXPECT_EQ(outcome.load.result, c.load) << c.what;
    EXPECT_EQ(outcome.bytesWritten, system.output().size()) << c.what;
  }
}

// Standard output captured in memory is what a file receives, and a run
// through it reads the same files.
TEST(CapturedOutput, HoldsWhatAFileWouldReceive) {
  FakeSystem files;
  files.addFile("plan.fgz", buildFigure(workedExample));
  CapturedOutputSystem captured(files);
  ConversionStorage storage;
  EXPECT_EQ(convertFigure(captured, "plan", storage).status, 0);
  EXPECT_EQ(captured.output(), workedExampleStream);
  EXPECT_EQ(captured.bytes(), workedExampleStream.size());
  EXPECT_EQ(captured.lines(), 13u);
  EXPECT_TRUE(files.output().empty());
  EXPECT_EQ(files.opened, std::vector<std::string>{"plan.fgz"});

  CapturedOutputSystem counted(files, false);
  files.addFile("cut.fgz", buildFigure(std::string(workedExample) + "truncate 430\n"));
  EXPECT_EQ(convertFigure(counted, "cut", storage).status, 100);
  EXPECT_TRUE(counted.output().empty());
  EXPECT_EQ(counted.bytes(), 33u);  // the report alone
  EXPECT_EQ(counted.lines(), 1u);
}

}  // namespace
}  // namespace figconv
