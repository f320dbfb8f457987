// The usage and version texts, and the line on standard error that says why
// a run wrote nothing or ended early: only on a terminal, and never at the
// cost of a byte of standard output or of the status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "figure_builder.hpp"
#include "hint_line.hpp"

namespace figtest {
namespace {

// Shared by every case that needs a figure the converter accepts, so a change to it shows in
// several expectations at once, among them the "line record 2 of 2" of CutShort.
const char* const smallFigure = figtest::HintFigure;

struct HintCase {
  const char* name;
  std::vector<std::string> arguments;
  std::function<void(ScratchDirectory&)> place;  // puts the figure files in place
  std::vector<std::string> fragments;            // each must appear in the hint
  // Root may open a file whatever its mode, so a case built on a refused open has to leave root
  // first; a run by an ordinary user is unaffected.
  bool asUnprivilegedUser = false;
};

void figure(ScratchDirectory& dir, const std::string& path, const std::string& description) {
  dir.write(path, buildFigure(description));
}

// The vector comes by value, so the caller's bytes stay whole. A size above the vector's own would
// append zero bytes rather than cut.
std::vector<std::uint8_t> cutAt(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Both tests over this table build it afresh and loop over it, so a new row is checked on a
// terminal, a pipe and /dev/null alike.
std::vector<HintCase> hintCases() {
  const auto nothing = [](ScratchDirectory&) {};
  const auto plan = [](ScratchDirectory& dir) { figure(dir, "plan.fgz", smallFigure); };
  // The program adds .fgz to whatever it is given, so plan.fgz as an argument is looked for as
  // plan.fgz.fgz and missed although plan.fgz is there. Two words such as plan.fgz and site.fgz
  // are what a shell can make of *.fgz.
  return {
      {"NoArgument", {}, plan, {"figconv: usage: figconv NAME"}},
      {"NotFound", {"plan"}, nothing, {"plan.fgz not found in . and ZUKEI_1_ to ZUKEI_99"}},
      {"NameWithTheExtension", {"plan.fgz"}, plan, {"plan.fgz.fgz not found", "figconv plan"}},
      {"AShellPattern",
       {"plan.fgz", "site.fgz"},
       plan,
       {"plan.fgz.fgz", "only the first word counts"}},
      {"AccessDenied",
       {"plan"},
       [](ScratchDirectory& dir) {
         // The file has to be written before its mode is cleared. The fragment for the reason
         // starts at the second letter, so a capital or a small first letter matches.
         figure(dir, "ZUKEI_2_/plan.fgz", smallFigure);
         ::chmod((dir.path() + "/ZUKEI_2_/plan.fgz").c_str(), 0);
       },
       {"cannot open ZUKEI_2_\\plan.fgz: ", "ermission denied"},
       true},
      {"NotARegularFile",
       {"plan"},
       [](ScratchDirectory& dir) { ::mkfifo((dir.path() + "/plan.fgz").c_str(), 0644); },
       {"cannot open plan.fgz: not a regular file"}},
      {"EmptyFigure",
       {"plan"},
       [](ScratchDirectory& dir) { figure(dir, "plan.fgz", "countline \"0,0,-3,0,\"\n"); },
       {"empty figure", "0 lines, 0 circles, -3 points and 0 texts"}},
      {"GarbageBytes",
       {"plan"},
       [](ScratchDirectory& dir) { dir.write("plan.fgz", std::vector<std::uint8_t>(77, 0xEE)); },
       {"plan.fgz is too short for a figure (77 bytes"}},
      {"NameWithTheExtensionInCapitals",
       {"UPPER.FGZ"},
       [](ScratchDirectory& dir) { figure(dir, "UPPER.FGZ", smallFigure); },
       {"UPPER.FGZ.fgz not found", ".fgz is added to the name, so type: figconv UPPER"}},
      {"WordsIgnoredOfAFigureThatConverts",
       {"has space"},
       [](ScratchDirectory& dir) { figure(dir, "has.fgz", smallFigure); },
       {"converted has.fgz", "only the first word counts, the others were ignored"}},
      {"CutInTheHeader",
       {"plan"},
       [](ScratchDirectory& dir) { dir.write("plan.fgz", cutAt(buildFigure(smallFigure), 256)); },
       {"runtime error 100", "it ended in the header, after the count line"}},
      {"CutShort",
       {"plan"},
       [](ScratchDirectory& dir) {
         // The directive is appended with nothing between, so smallFigure must end its own last
         // line. The cut falls in the records, past the header that the case above cuts.
         figure(dir, "plan.fgz", std::string(smallFigure) + "truncate 430\n");
       },
       {"runtime error 100: plan.fgz ends before the records it announces",
        "in line record 2 of 2"}},
  };
}

TEST(Hints, OnATerminalOneLineSaysWhy) {
  for (const HintCase& c : hintCases()) {
    ScratchDirectory dir;
    c.place(dir);
    ProgramOptions options{dir.path(), c.arguments};
    options.asUnprivilegedUser = c.asUnprivilegedUser;
    options.standardError = ErrorDestination::terminal;
    const ProgramResult run = runToFile(options);
    EXPECT_TRUE(isHintWith(run.errors, c.fragments)) << c.name;
  }
}

// Each case runs six times: standard output to a file and to a pipe, each with standard error on a
// terminal, a pipe and /dev/null. The terminal run is the reference for output and status.
TEST(Hints, OnAPipeNothingIsWrittenAndTheRunIsTheSame) {
  for (const HintCase& c : hintCases()) {
    ScratchDirectory dir;
    c.place(dir);
    for (const auto run : {runToFile, runToPipe}) {
      ProgramOptions options{dir.path(), c.arguments};
      options.asUnprivilegedUser = c.asUnprivilegedUser;
      options.standardError = ErrorDestination::terminal;
      const ProgramResult onTerminal = run(options);
      options.standardError = ErrorDestination::pipe;
      const ProgramResult onPipe = run(options);
      options.standardError = ErrorDestination::null;
      const ProgramResult onNull = run(options);
      // Without this check a case that had lost its hint would pass, as an empty pipe would then
      // prove nothing.
      EXPECT_FALSE(onTerminal.errors.empty()) << c.name;
      EXPECT_EQ(onPipe.errors, "") << c.name;
      EXPECT_EQ(onPipe.output, onTerminal.output) << c.name;
      EXPECT_EQ(onPipe.status, onTerminal.status) << c.name;
      // There is no check of onNull.errors: nothing reads /dev/null back, so it is empty whatever
      // the program writes.
      EXPECT_EQ(onNull.output, onTerminal.output) << c.name;
      EXPECT_EQ(onNull.status, onTerminal.status) << c.name;
    }
  }
}

TEST(Hints, AConversionSaysNothingOnATerminal) {
  ScratchDirectory dir;
  figure(dir, "ZUKEI_7_/plan.fgz", smallFigure);
  ProgramOptions options{dir.path(), {"plan"}};
  options.standardError = ErrorDestination::terminal;
  const ProgramResult run = runToPipe(options);
  EXPECT_EQ(run.status, 0);
  // Eleven characters are the nine of #plan.fgz and CR LF. The directory where the figure was
  // found does not show.
  EXPECT_EQ(run.output.substr(0, 11), "#plan.fgz\r\n");
  EXPECT_EQ(run.errors, "");
}

TEST(HelpAndVersion, AreWrittenOnStandardOutput) {
  ScratchDirectory dir;
  for (const ErrorDestination errors : {ErrorDestination::pipe, ErrorDestination::terminal}) {
    for (const std::string word : {"--help", "-h"}) {
      ProgramOptions options{dir.path(), {word}};
      options.standardError = errors;
      const ProgramResult help = runToPipe(options);
      EXPECT_EQ(help.status, 0);
      EXPECT_EQ(help.output.substr(0, 20), "usage: figconv NAME\n") << word;
      EXPECT_EQ(help.errors, "");
    }
    ProgramOptions options{dir.path(), {"--version"}};
    options.standardError = errors;
    const ProgramResult version = runToPipe(options);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "figconv " FIGCONV_VERSION "\n");
    EXPECT_EQ(version.errors, "");
  }
}

TEST(HelpAndVersion, AFigureOfThatNameIsConverted) {
  ScratchDirectory dir;
  for (const std::string word : {"--help", "-h", "--version"}) {
    figure(dir, word + ".fgz", smallFigure);
    const ProgramResult run = runToFile({dir.path(), {word}});
    EXPECT_EQ(run.status, 0);
    // The 7 are #, .fgz and CR LF: for -h that makes 9 characters, #-h.fgz and the line end.
    EXPECT_EQ(run.output.substr(0, word.size() + 7), "#" + word + ".fgz\r\n");
  }
}

}  // namespace
}  // namespace figtest
