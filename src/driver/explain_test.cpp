/*
 * Checks what the program tells a person about a run, by driving the real conversion on a fake
 * system. A figure is described as text, buildFigure turns it into bytes, a Placement puts them
 * into a fresh FakeSystem, and runOn returns the status and both output streams. One table of runs
 * that need a hint serves two tests: one looks for the hint on a terminal, the other checks that
 * elsewhere the hint is absent and that the stream and status are the conversion's own. Where a
 * cut file stopped is also checked directly on convertFigure's outcome.
 */
#include "driver/explain.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_system.hpp"
#include "figure_builder.hpp"
#include "hint_line.hpp"

namespace figconv {
namespace {

using figtest::buildFigure;
using figtest::FakeSystem;
using figtest::Operation;

// Cases append further description lines such as "truncate 430" to this text, and count on its
// having two line records: a cut at 430 bytes must fall in line record 2 of 2.
const char* const smallFigure = figtest::HintFigure;

struct ProgramRun {
  // An exit status is 0 to 255, so -1 cannot pass for the result of a run.
  int status = -1;
  std::string output;
  std::string errors;
};

using Placement = std::function<void(FakeSystem&)>;

// Each call builds its own system, so output, injected failures and read positions cannot leak
// from one run into the next. The two streams are kept apart because the hint may appear on
// standard error only.
ProgramRun runOn(const Placement& setup, const std::string& commandLine, bool terminal) {
  FakeSystem system;
  system.errorIsTerminal = terminal;
  setup(system);
  ProgramRun run;
  run.status = runProgram(system, commandLine);
  run.output = system.output();
  run.errors = system.errors;
  return run;
}

// The lambda holds copies of both strings, because it is called after the arguments are gone and,
// for the hint cases, several times.
Placement figureAt(const std::string& path, const std::string& description) {
  return
      [path, description](FakeSystem& system) { system.addFile(path, buildFigure(description)); };
}

// The system holds no files, so the search fails first and only then does the word count as a
// request. "  --help plan" shows that leading blanks are skipped and that a further word brings no
// hint here, even on a terminal.
TEST(RunProgram, HelpAndVersionWhenNoFigureOfThatNameIsFound) {
  const struct {
    std::string commandLine;
    std::string output;
  } cases[] = {
      {"--help", usageText()},
      {"-h", usageText()},
      {"  --help plan", usageText()},
      {"--version", versionText()},
  };
  for (const auto& c : cases) {
    for (const bool terminal : {false, true}) {
      const ProgramRun run = runOn([](FakeSystem&) {}, c.commandLine, terminal);
      EXPECT_EQ(run.status, 0) << c.commandLine;
      EXPECT_EQ(run.output, c.output) << c.commandLine;
      EXPECT_EQ(run.errors, "") << c.commandLine;
    }
  }
  EXPECT_NE(usageText().find("usage: figconv NAME\n"), std::string::npos);
  const std::string version = versionText();
  EXPECT_EQ(version.substr(0, 8), "figconv ");
  // "figconv " takes positions 0 to 7, so the first character from position 8 on that is neither a
  // digit nor a dot must be the closing LF.
  EXPECT_EQ(version.find_first_not_of("0123456789.", 8), version.size() - 1) << version;
  EXPECT_EQ(version.back(), '\n');
}

TEST(RunProgram, AFigureCalledLikeAnOptionIsConverted) {
  for (const std::string word : {"--help", "-h", "--version"}) {
    const ProgramRun run = runOn(figureAt(word + ".fgz", smallFigure), word, true);
    EXPECT_EQ(run.status, 0);
    // The 7 is "#", the four characters of ".fgz", and CR LF; only this first line of the stream
    // is compared.
    EXPECT_EQ(run.output.substr(0, word.size() + 7), "#" + word + ".fgz\r\n");
    EXPECT_EQ(run.errors, "");
  }
}

// A request must match exactly, case included. These words are merely figures that are not found,
// which ends with status 0 and an empty stream instead of the usage text.
TEST(RunProgram, OtherWordsAreFigureNames) {
  for (const std::string word : {"--helpx", "-H", "help", "-v", "--Version"}) {
    const ProgramRun run = runOn([](FakeSystem&) {}, word, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "") << word;
  }
}

struct HintCase {
  const char* name;
  // Must give the same result on every fresh system, since the two tests that use the table call
  // it again for each run.
  Placement setup;
  std::string commandLine;
  std::vector<std::string> fragments;  // each must appear in the hint
};

// Every case must be a run that needs a hint, and none may ask for the usage or version text,
// because the second test compares the stream with runConversion's, which has no such text.
// NameTooLong uses 252 letters: with ".fgz" that makes 256, one more than 255.
std::vector<HintCase> hintCases() {
  return {
      {"NoArgument", [](FakeSystem&) {}, " ", {"usage: figconv NAME"}},
      {"NotFound",
       [](FakeSystem&) {},
       "plan",
       {"plan.fgz not found", ". and ZUKEI_1_ to ZUKEI_99"}},
      {"NameEndsInTheExtension",
       figureAt("plan.fgz", smallFigure),
       "plan.fgz",
       {"plan.fgz.fgz not found", "type: figconv plan"}},
      {"SeveralWords",
       [](FakeSystem&) {},
       "a.fgz b.fgz c.fgz",
       {"a.fgz.fgz not found", "figconv a;", "only the first word counts"}},
      {"NameTooLong", [](FakeSystem&) {}, std::string(252, 'n'), {"longer than 255 bytes"}},
      {"NotOpened",
       [](FakeSystem& system) {
         // The figure lies in a numbered directory, so the hint has to name the path that the
         // search found, not just the word typed.
         system.addFile("ZUKEI_3_\\plan.fgz", buildFigure(smallFigure));
         system.failAt(Operation::open, 1, 5);
       },
       "plan",
       {"cannot open ZUKEI_3_\\plan.fgz: access denied"}},
      {"NotARegularFile",
       [](FakeSystem& system) { system.addDevice("plan.fgz"); },
       "plan",
       {"cannot open plan.fgz: not a regular file"}},
      {"EmptyFigure",
       figureAt("plan.fgz", "countline \"0,-1,0,junk,\"\nline\n"),
       "plan",
       {"plan.fgz holds an empty figure", "0 lines, -1 circles, 0 points and 0 texts"}},
      {"GarbageBytes",
       [](FakeSystem& system) { system.addFile("plan.fgz", std::vector<std::uint8_t>(150, 0xA5)); },
       "plan",
       {"plan.fgz is too short", "(150 bytes", "400"}},
      {"HeaderReadFails",
       [](FakeSystem& system) {
         // The read fails before any count is known, so the hint gives the place and the meaning
         // of error 162 instead of naming a record.
         system.addFile("plan.fgz", buildFigure(smallFigure));
         system.failAt(Operation::read, 1, 162);
       },
       "plan",
       {"reading plan.fgz failed in the header, before the count line (general failure)"}},
      {"CutInTheHeaderAfterTheCountLine",
       figureAt("plan.fgz", std::string(smallFigure) + "truncate 256\n"),
       "plan",
       {"runtime error 100: plan.fgz ends before the records it announces",
        "it ended in the header, after the count line"}},
      {"CutInTheCountLine",
       figureAt("plan.fgz", std::string(smallFigure) + "truncate 205\n"),
       "plan",
       {"runtime error 100", "it ended in the header, in the count line"}},
      {"NameEndsInTheExtensionInCapitals",
       figureAt("PLAN.FGZ", smallFigure),
       "PLAN.FGZ",
       {"PLAN.FGZ.fgz not found", "type: figconv PLAN"}},
      {"WordsIgnoredOfAFigureThatConverts",
       figureAt("has.fgz", smallFigure),
       "has space",
       {"converted has.fgz", "only the first word counts, the others were ignored"}},
      {"WordsIgnoredOfAFigureCutShort",
       figureAt("has.fgz", std::string(smallFigure) + "truncate 430\n"),
       "has space",
       {"runtime error 100", "in line record 2 of 2", "only the first word counts"}},
      {"CutInARecord",
       figureAt("plan.fgz", "countline \"0,3,0,0,\"\ncircle\ncircle\ntruncate 440\n"),
       "plan",
       {"runtime error 100: plan.fgz ends before the records it announces",
        "in circle record 2 of 3"}},
      {"CutInAString",
       figureAt("plan.fgz", "countline \"0,0,0,2,\"\ntext\ntext offset=10\nstring \"ab\"\n"),
       "plan",
       {"runtime error 100", "in the string of text 1 of 2"}},
      {"DestinationFull",
       [](FakeSystem& system) {
         system.addFile("plan.fgz", buildFigure(smallFigure));
         // Too small for the stream of this figure, so a write falls short and the run ends with
         // error 101.
         system.outputCapacity = 20;
       },
       "plan",
       {"runtime error 101: the destination is full"}},
      {"WriteRefused",
       [](FakeSystem& system) {
         system.addFile("plan.fgz", buildFigure(smallFigure));
         system.failAt(Operation::write, 1, 160);
       },
       "plan",
       {"runtime error 160: write fault", "writing standard output"}},
      {"CloseFails",
       [](FakeSystem& system) {
         system.addFile("plan.fgz", buildFigure(smallFigure));
         // An error from the close stays pending after loading: the records are left unordered,
         // nothing of them is written, and the writer's check after its first line ends the run
         // with number 6.
         system.failAt(Operation::close, 1, 6);
       },
       "plan",
       {"runtime error 6: invalid handle, reading plan.fgz on closing the file"}},
      {"InterruptedWhileWriting",
       [](FakeSystem& system) {
         system.addFile("plan.fgz", buildFigure(smallFigure));
         // The 128 bytes must come back in the hint, which takes its count from what reached
         // standard output.
         system.interruptAt(Operation::write, 1, 128);
       },
       "plan",
       {"interrupted: the stream was cut short after 128 bytes"}},
      {"InterruptedWhileSearching",
       [](FakeSystem& system) { system.interruptAt(Operation::query, 2); },
       "plan",
       {"interrupted before anything was written"}},
  };
}

TEST(RunProgram, OnATerminalOneLineSaysWhy) {
  for (const HintCase& c : hintCases()) {
    const ProgramRun run = runOn(c.setup, c.commandLine, true);
    EXPECT_TRUE(figtest::isHintWith(run.errors, c.fragments)) << c.name;
  }
}

TEST(RunProgram, ElsewhereNothingGoesToStandardErrorAndTheRunIsTheSame) {
  for (const HintCase& c : hintCases()) {
    const ProgramRun plain = runOn(c.setup, c.commandLine, false);
    const ProgramRun terminal = runOn(c.setup, c.commandLine, true);
    EXPECT_EQ(plain.errors, "") << c.name;
    EXPECT_EQ(plain.status, terminal.status) << c.name;
    EXPECT_EQ(plain.output, terminal.output) << c.name;
    // A third run, on another fresh system and through runConversion, shows that runProgram adds
    // nothing to the conversion; comparing the two runs above alone would miss a change common to
    // both.
    FakeSystem system;
    c.setup(system);
    EXPECT_EQ(plain.status, runConversion(system, c.commandLine)) << c.name;
    EXPECT_EQ(plain.output, system.output()) << c.name;
  }
}

TEST(RunProgram, AFigureThatConvertsGetsNoHint) {
  const Placement setups[] = {
      figureAt("plan.fgz", smallFigure),
      figureAt("ZUKEI_12\\plan.fgz", smallFigure),
      // The sum is 0, so there is no header line, but the lines are written.
      figureAt("plan.fgz", "countline \"1,-1,0,0,\"\nline\n"),
  };
  for (const Placement& setup : setups) {
    const ProgramRun run = runOn(setup, "plan", true);
    EXPECT_EQ(run.status, 0);
    // An empty figure also ends with status 0 but does get a hint, so the stream must be seen to
    // hold something.
    EXPECT_FALSE(run.output.empty());
    EXPECT_EQ(run.errors, "");
  }
}

// Where in the header the file ends: the count line is bytes 200 to 299,
// and it ends with its fourth comma.
TEST(DescribeStop, SaysWhereInTheHeaderTheFileEnds) {
  // The cuts sit on both sides of each boundary. In "2,0,0,1," the fourth comma is byte 207: a
  // file of 207 bytes ends just before it, one of 208 includes it. At 200 bytes none of the count
  // line is there, at 201 its first byte is.
  const struct {
    std::string figure;
    const char* where;
  } cases[] = {
      {"countline \"2,0,0,1,\"\ntruncate 0\n", "in the header, before the count line"},
      {"countline \"2,0,0,1,\"\ntruncate 199\n", "in the header, before the count line"},
      {"countline \"2,0,0,1,\"\ntruncate 200\n", "in the header, before the count line"},
      {"countline \"2,0,0,1,\"\ntruncate 201\n", "in the header, in the count line"},
      {"countline \"2,0,0,1,\"\ntruncate 207\n", "in the header, in the count line"},
      {"countline \"2,0,0,1,\"\ntruncate 208\n", "in the header, after the count line"},
      {"countline \"2,0,0,1,\"\ntruncate 399\n", "in the header, after the count line"},
      // Fewer than four commas: the count line is all its 100 bytes.
      {"countline \"2,0\"\ntruncate 299\n", "in the header, in the count line"},
      {"countline \"2,0\"\ntruncate 300\n", "in the header, after the count line"},
      {"countline \"2,0,0,1,\"\nline\ntruncate 410\n", "in line record 1 of 2"},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.addFile("plan.fgz", buildFigure(c.figure));
    ConversionStorage storage;
    // Calls the conversion itself, because describeStop needs the loader's outcome, which
    // runProgram does not return.
    const ConversionOutcome outcome = convertFigure(system, "plan", storage);
    EXPECT_EQ(describeStop(outcome.load), c.where) << c.figure;
  }
}

TEST(ErrorMeaning, NamesTheDocumentedNumbers) {
  const struct {
    std::uint16_t number;
    std::string meaning;
  } cases[] = {
      {2, "file not found"},           {5, "access denied"},
      {100, "the file ends too soon"}, {101, "the destination is full"},
      {162, "general failure"},        {232, "system error 232"},
  };
  // The last case, 232, has no words of its own and falls back to its number.
  for (const auto& c : cases) EXPECT_EQ(errorMeaning(c.number), c.meaning);
}

}  // namespace
}  // namespace figconv
