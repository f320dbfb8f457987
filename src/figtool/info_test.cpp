/*
 * Checks what a figure inspection reports against what converting the same figure writes. Figures
 * are built from short text descriptions and put into an in-memory system; a report made from them
 * is then examined as a struct, as JSON and as text. One table of damaged figures drives several
 * tests, so a new row is checked for its problems, for inspection through an open handle and for
 * agreement with the conversion. Outside Windows, the built programs are also run on a seed corpus
 * and their status, stream size and line count compared.
 */
#include "figtool/info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/explain.hpp"
#include "driver/run.hpp"
#include "fake_system.hpp"
#include "figure_builder.hpp"
#ifndef _WIN32
#include "e2e/run_program.hpp"
#include "seed_figures.hpp"
#endif

namespace figtool {
namespace {

using figtest::buildFigure;
using figtest::FakeSystem;
using figtest::Operation;
using Bytes = std::vector<std::uint8_t>;

// The count line gives lines, circles, points and texts in that order, so "2,0,0,1," announces the
// two lines and one text below it. The first line leaves out ly, which is then 0; the tests that
// list attribute values count on that.
const char* const smallFigure = R"(
  countline "2,0,0,1,"
  line x1=0 y1=0 x2=100 y2=0 lc=1 lt=1
  line x1=100 y1=0 x2=100 y2=50 lc=2 lt=1 ly=7
  text x1=10 y1=20 x2=40 y2=25 cn=3
  string "ABC"
)";

// The kinds of the report's problems, each one that figtool(1) lists.
std::set<std::string> kindsOf(const figreport::FigureReport& report) {
  const std::vector<std::string_view>& known = figreport::problemKinds();
  std::set<std::string> kinds;
  for (const figreport::Problem& problem : report.problems) {
    // A kind absent from the known list fails here under its own name, so a problem kind added to
    // the inspection has to be added to problemKinds() as well.
    EXPECT_NE(std::find(known.begin(), known.end(), problem.kind), known.end()) << problem.kind;
    // The set drops repeats and order: two problems of one kind look like one to the callers,
    // which compare kinds and not how often each occurs.
    kinds.insert(problem.kind);
  }
  return kinds;
}

// One row of the shared table: a description for buildFigure and what its inspection has to give.
// The name only labels failures, so that a failing expectation inside a loop can be traced to its
// row.
struct DamageCase {
  const char* name;
  std::string description;
  // Compared as a whole set, so a kind reported beyond these fails the row just as a missing one
  // does.
  std::set<std::string> kinds;
  int status;  // of figtool info: 1 for damage as for a run-time error
  // Needed beside the status because damaged and runtimeError both give 1; only the kind tells a
  // conversion that finished from one that stopped.
  figreport::FigureKind kind;
};

// A listed problem need not make a figure damaged: Empty has empty_sum and is still ok with status
// 0, while EmptySum has a line record after the same zero counts and is damaged by the bytes left
// over. In SumWrapsToNegative the counts add up in signed 16 bits, 32767 + 1 = -32768, which is
// why empty_sum joins the cut. In CutInAString the first string should reach to offset 20, but
// only "ab" and its end byte follow.
const DamageCase damageCases[] = {
    {"Sound", smallFigure, {}, 0, figreport::FigureKind::ok},
    {"CountNotANumber",
     "countline \"1,x1,0,0,\"\nline\n",
     {"count_not_a_number"},
     1,
     figreport::FigureKind::damaged},
    {"CountsMissing",
     "countline \"1,2\"\nline\n",
     {"count_missing"},
     1,
     figreport::FigureKind::damaged},
    {"NegativeCount",
     "countline \"2,-1,0,0,\"\nline\nline\n",
     {"negative_count"},
     1,
     figreport::FigureKind::damaged},
    {"CutInARecord",
     "countline \"0,0,3,0,\"\npoint\npoint\ntruncate 420\n",
     {"cut_short", "runtime_error"},
     1,
     figreport::FigureKind::runtimeError},
    {"CutInTheHeader",
     "countline \"1,0,0,0,\"\ntruncate 150\n",
     {"cut_short"},
     1,
     figreport::FigureKind::damaged},
    {"CutInAString",
     "countline \"0,0,0,2,\"\ntext\ntext offset=20\nstring \"ab\"\n",
     {"cut_short", "runtime_error"},
     1,
     figreport::FigureKind::runtimeError},
    {"StringsCut",
     "countline \"0,0,0,2,\"\ntext offset=0\ntext offset=301\nstring \"" + std::string(300, 'A') +
         "\"\nstring \"" + std::string(290, 'B') + "\"\n",
     {"strings_cut"},
     1,
     figreport::FigureKind::damaged},
    {"OffsetsDecrease",
     "countline \"0,0,0,3,\"\ntext offset=10\ntext offset=4\ntext offset=6\n"
     "string \"\"\nstring \"y\"\nstring \"z\"\n",
     {"offsets_not_increasing"},
     1,
     figreport::FigureKind::damaged},
    {"BytesLeftOver",
     "countline \"1,0,0,0,\"\nline\nbytes \"leftover\"\n",
     {"bytes_left_over"},
     1,
     figreport::FigureKind::damaged},
    {"EmptySum",
     "countline \"0,0,0,0,\"\nline\n",
     {"empty_sum", "bytes_left_over"},
     1,
     figreport::FigureKind::damaged},
    {"SumWrapsToNegative",
     "countline \"32767,1,0,0,\"\n",
     {"cut_short", "empty_sum", "runtime_error"},
     1,
     figreport::FigureKind::runtimeError},
    {"Empty", "countline \"0,0,0,0,\"\n", {"empty_sum"}, 0, figreport::FigureKind::ok},
};

TEST(InspectFigure, NamesEachKindOfDamage) {
  for (const DamageCase& c : damageCases) {
    // A new system for each row keeps files and output of one row out of the next; the
    // empty-output check below would otherwise depend on the rows before.
    FakeSystem system;
    system.addFile("plan.fgz", buildFigure(c.description));
    const figreport::FigureReport report = figreport::inspectFigure(system, "plan");
    EXPECT_EQ(kindsOf(report), c.kinds) << c.name;
    EXPECT_EQ(figreport::statusOfKind(figreport::figureKind(report)), c.status) << c.name;
    EXPECT_EQ(figreport::figureKind(report), c.kind) << c.name;
    EXPECT_EQ(system.output(), "") << c.name;  // the stream is only counted
  }
}

// A file already open is reported on as the search's find would be: the
// same problems, kind and stream, under the name given.
TEST(InspectOpenFigure, ReportsAsTheSearchedRunDoes) {
  for (const DamageCase& c : damageCases) {
    FakeSystem files;
    files.addFile("plan.fgz", buildFigure(c.description));
    const figreport::FigureReport searched = figreport::inspectFigure(files, "plan");
    const figconv::OpenResult opened = files.openForReading("plan.fgz");
    // Fatal, unlike the other checks of the loop: without an open file there is no handle to
    // inspect.
    ASSERT_EQ(opened.error, 0) << c.name;
    const figreport::FigureReport direct =
        figreport::inspectOpenFigure(files, opened.handle, "plan", "d/plan.fgz");
    EXPECT_EQ(kindsOf(direct), kindsOf(searched)) << c.name;
    EXPECT_EQ(figreport::figureKind(direct), c.kind) << c.name;
    EXPECT_EQ(direct.streamBytes, searched.streamBytes) << c.name;
    // No file was added under d/, so the path passed in is only repeated in the report; the bytes
    // come through the handle.
    EXPECT_EQ(direct.outcome.load.path, "d/plan.fgz") << c.name;
    // The candidates are the places a search tried, and with a handle no search takes place.
    EXPECT_TRUE(direct.candidates.empty()) << c.name;
    // The test itself closes nothing, so this holds only if inspectOpenFigure closes the handle it
    // was given. A caller must not use the handle afterwards.
    EXPECT_EQ(files.openFiles, 0) << c.name;
  }
}

// A figure that the system would not let be read is not read, whatever the
// run made of it; so is one that is not there.
TEST(InspectFigure, AFigureTheSystemRefusesIsNotRead) {
  const struct {
    const char* name;
    std::function<void(FakeSystem&)> setUp;
  } cases[] = {
      {"not found", [](FakeSystem&) {}},
      {"open refused",
       [](FakeSystem& s) {
         s.addFile("plan.fgz", buildFigure(smallFigure));
         s.failAt(Operation::open, 1, 5);
       }},
      {"read refused",
       [](FakeSystem& s) {
         // Here the file is found and opens, and only reading it fails. The kind must still be
         // notRead, not runtimeError, since nothing is known about the figure's own content.
         s.addFile("plan.fgz", buildFigure(smallFigure));
         s.failAt(Operation::read, 1, 5);
       }},
      {"not a regular file", [](FakeSystem& s) { s.addDevice("plan.fgz"); }},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    c.setUp(system);
    const figreport::FigureReport report = figreport::inspectFigure(system, "plan");
    EXPECT_EQ(figreport::figureKind(report), figreport::FigureKind::notRead) << c.name;
  }
}

TEST(InspectFigure, PredictsWhatTheConversionWrites) {
  for (const DamageCase& c : damageCases) {
    FakeSystem files;
    files.addFile("plan.fgz", buildFigure(c.description));
    const figreport::FigureReport report = figreport::inspectFigure(files, "plan");
    // The conversion gets a system of its own, so its output holds one whole stream to measure the
    // report's predictions against.
    FakeSystem direct;
    direct.addFile("plan.fgz", buildFigure(c.description));
    const int status = figconv::runConversion(direct, "plan");
    const std::string stream = direct.output();
    EXPECT_EQ(report.outcome.status, status) << c.name;
    EXPECT_EQ(report.streamBytes, stream.size()) << c.name;
    EXPECT_EQ(report.streamLines,
              static_cast<std::uint64_t>(std::count(stream.begin(), stream.end(), '\n')))
        << c.name;
    if (report.report.empty()) {
      // A run without a report line must have ended with status 0 or 255; with any other status
      // the report has to be there and is compared with the end of the stream.
      EXPECT_TRUE(status == 0 || status == 255) << c.name;
    } else {
      // Guards the subtraction below: the sizes are unsigned, so a stream shorter than the report
      // would wrap to a huge position and substr would throw instead of the row failing by name.
      ASSERT_GE(stream.size(), report.report.size()) << c.name;
      // The text matches the very end of the stream, so report.report includes the line end; the
      // JSON form of the report leaves it off.
      EXPECT_EQ(stream.substr(stream.size() - report.report.size()), report.report) << c.name;
    }
  }
}

TEST(InspectFigure, ReportsTheSearchAndTheRecords) {
  FakeSystem system;
  // A directory bearing the figure's name must not end the search: it is noted as candidate 0 and
  // the search goes on to the figure in ZUKEI_2_.
  system.addDirectory("plan.fgz");
  system.addFile("ZUKEI_2_\\plan.fgz", buildFigure(smallFigure));
  const figreport::FigureReport report = figreport::inspectFigure(system, "plan");
  // Fatal because indexes up to 3 follow. The accepted file is the last of the four, so the search
  // tries nothing after it.
  ASSERT_EQ(report.candidates.size(), 4u);
  EXPECT_EQ(report.candidates[0].verdict, figconv::CandidateVerdict::directory);
  EXPECT_EQ(report.candidates[1].path, "ZUKEI_1_\\plan.fgz");
  EXPECT_EQ(report.candidates[1].verdict, figconv::CandidateVerdict::missing);
  EXPECT_EQ(report.candidates[3].path, "ZUKEI_2_\\plan.fgz");
  EXPECT_EQ(report.candidates[3].verdict, figconv::CandidateVerdict::accepted);
  const nlohmann::json json = figreport::reportJson(report);
  EXPECT_EQ(json["path"], "ZUKEI_2_\\plan.fgz");
  EXPECT_EQ(json["name"], "plan.fgz");
  EXPECT_EQ(json["file_size"], buildFigure(smallFigure).size());
  EXPECT_EQ(json["count_line"], "2,0,0,1,");
  EXPECT_EQ(json["counts"],
            nlohmann::json({{"lines", 2}, {"circles", 0}, {"points", 0}, {"texts", 1}}));
  EXPECT_EQ(json["present"], json["counts"]);
  // Each attribute lists its distinct values: the first line has no ly and gives 0, the second
  // gives 7.
  EXPECT_EQ(json["attributes"]["lines"]["ly"], nlohmann::json({0, 7}));
  EXPECT_EQ(json["attributes"]["lines"]["lc"], nlohmann::json({1, 2}));
  EXPECT_EQ(json["attributes"]["texts"]["cn"], nlohmann::json({3}));
  EXPECT_EQ(json["problems"], nlohmann::json::array());
  EXPECT_EQ(json["status"], 0);
}

TEST(InspectFigure, WhenNoFileIsReadTheCountsAreZero) {
  // Each row names the command line and the exact problems expected. "plan.fgz" is not found
  // although that file exists, because the extension is added again; "other plan" is not found
  // because only the first word is the name. A name of 260 characters gives name_too_long alone,
  // without not_found.
  const struct {
    const char* name;
    std::string commandLine;
    bool device;
    bool refuseOpen;
    std::set<std::string> kinds;
  } cases[] = {
      {"NoArgument", " ", false, false, {"no_argument"}},
      {"NotFound", "other", false, false, {"not_found"}},
      {"TwoExtensions", "plan.fgz", false, false, {"double_extension", "not_found"}},
      {"MoreWords", "other plan", false, false, {"more_words", "not_found"}},
      {"NameTooLong", std::string(260, 'p'), false, false, {"name_too_long"}},
      {"NotARegularFile", "dev", true, false, {"not_regular_file"}},
      {"NotOpened", "plan", false, true, {"not_opened"}},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.addFile("plan.fgz", buildFigure(smallFigure));
    if (c.device) system.addDevice("dev.fgz");
    if (c.refuseOpen) system.failAt(Operation::open, 1, 5);
    const figreport::FigureReport report = figreport::inspectFigure(system, c.commandLine);
    EXPECT_EQ(kindsOf(report), c.kinds) << c.name;
    EXPECT_EQ(figreport::statusOfKind(figreport::figureKind(report)), 3) << c.name;
    const nlohmann::json json = figreport::reportJson(report);
    // The JSON value is const, and operator[] on a const object requires the key to exist. So
    // reportJson has to write all four tables, with zeros, even when no file was read.
    for (const char* table : {"lines", "circles", "points", "texts"}) {
      EXPECT_EQ(json["counts"][table], 0) << c.name;
      EXPECT_EQ(json["present"][table], 0) << c.name;
    }
    EXPECT_EQ(json["stream_bytes"], 0) << c.name;
    EXPECT_FALSE(figreport::reportText(report).empty());
  }
}

// The last string is the rest of the file less its last byte, kept up to
// 255 bytes: 255 are kept whole, 256 cut by one.
TEST(InspectFigure, TheLastStringOf255BytesIsWholeAndOf256IsCut) {
  const struct {
    std::size_t length;
    int cut;
    int dropped;
    figreport::FigureKind kind;
  } cases[] = {
      {255, 0, 0, figreport::FigureKind::ok},
      {256, 1, 1, figreport::FigureKind::damaged},
  };
  for (const auto& c : cases) {
    const Bytes figure = buildFigure(
        "countline \"0,0,0,2,\"\ntext offset=0\ntext offset=3\n"
        "string \"ab\"\nstring \"" +
        std::string(c.length, 'x') + "\"\n");
    FakeSystem files;
    files.addFile("plan.fgz", figure);
    const figreport::FigureReport report = figreport::inspectFigure(files, "plan");
    const nlohmann::json json = figreport::reportJson(report);
    // A string that is cut still counts as read; only cut and dropped_bytes tell the two rows
    // apart.
    EXPECT_EQ(json["strings"]["read"], 2) << c.length;
    EXPECT_EQ(json["strings"]["cut"], c.cut) << c.length;
    EXPECT_EQ(json["strings"]["dropped_bytes"], c.dropped) << c.length;
    // Comparing a set's count with the number of cuts works because a row cuts at most one string,
    // so both are 0 or 1.
    EXPECT_EQ(kindsOf(report).count("strings_cut"), static_cast<std::size_t>(c.cut)) << c.length;
    EXPECT_EQ(figreport::figureKind(report), c.kind) << c.length;
    // The stream's last line holds the string as it was kept.
    FakeSystem direct;
    direct.addFile("plan.fgz", figure);
    figconv::runConversion(direct, "plan");
    const std::string stream = direct.output();
    EXPECT_EQ(report.streamBytes, stream.size()) << c.length;
    // 258 is one quote, 255 kept characters and CR LF: 1 + 255 + 2. Both rows end alike, as the
    // 256th x is dropped.
    EXPECT_EQ(stream.substr(stream.size() - 258), "\"" + std::string(255, 'x') + "\r\n")
        << c.length;
  }
}

// A negative text count reads no texts, so the bytes after the records are
// never read: they are left over.
TEST(InspectFigure, BytesAfterTheRecordsOfANegativeTextCountAreLeftOver) {
  FakeSystem files;
  files.addFile("plan.fgz", buildFigure("countline \"2,0,0,-1,\"\nline\nline\nbytes \"tail\"\n"));
  const figreport::FigureReport report = figreport::inspectFigure(files, "plan");
  const nlohmann::json json = figreport::reportJson(report);
  EXPECT_EQ(json["counts"]["texts"], -1);
  EXPECT_EQ(json["bytes_left_over"], 4);
  // The 444 bytes are the header and the two line records; the 4 bytes of "tail" are not among
  // them.
  EXPECT_EQ(json["bytes_read"], 444);
  EXPECT_EQ(kindsOf(report), (std::set<std::string>{"negative_count", "bytes_left_over"}));
  EXPECT_EQ(json["kind"], "damaged");
}

// A figure cut short holds fewer records than it announces: present counts
// the records wholly in the file.
TEST(InspectFigure, ACutFigureSaysWhichRecordsArePresent) {
  FakeSystem files;
  // The header and two lines take 444 bytes, so a file of 460 holds 16 bytes of the third line.
  // That record is not whole and does not count, and the circle after it is not reached: present
  // says 2 and 0 where the counts say 3 and 1.
  files.addFile("plan.fgz",
                buildFigure("countline \"3,1,0,0,\"\nline\nline\nline\ntruncate 460\n"));
  const nlohmann::json json = figreport::reportJson(figreport::inspectFigure(files, "plan"));
  EXPECT_EQ(json["counts"],
            nlohmann::json({{"lines", 3}, {"circles", 1}, {"points", 0}, {"texts", 0}}));
  EXPECT_EQ(json["present"],
            nlohmann::json({{"lines", 2}, {"circles", 0}, {"points", 0}, {"texts", 0}}));
  EXPECT_EQ(json["kind"], "runtime_error");
  EXPECT_EQ(json["run_end"], "runtime_error");
  EXPECT_EQ(json["report"], "Runtime error 100 at 0000:0000.");
}

// The text form names up to 16 values of an attribute, then their number.
TEST(ReportText, NamesSixteenValuesAndCountsMore) {
  const struct {
    int values;
    const char* shown;
  } cases[] = {
      {16, "lc 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16;"},
      {17, "lc 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16 ... (17 values);"},
  };
  for (const auto& c : cases) {
    std::string description = "countline \"" + std::to_string(c.values) + ",0,0,0,\"\n";
    // Each line gets an lc of its own, so the number of distinct values equals the number of lines
    // and 17 lines go just past the limit.
    for (int k = 1; k <= c.values; ++k) description += "line lc=" + std::to_string(k) + "\n";
    FakeSystem files;
    files.addFile("plan.fgz", buildFigure(description));
    const std::string text = figreport::reportText(figreport::inspectFigure(files, "plan"));
    EXPECT_NE(text.find("  lines use: ly 0; " + std::string(c.shown) + " lt 0;\n"),
              std::string::npos)
        << text;
  }
}

// Where in the header a file ends, in figtool's words and figconv's.
TEST(InspectFigure, ACutInTheHeaderSaysWhereAsFigconvDoes) {
  const struct {
    std::size_t size;
    const char* where;
    figreport::FigureKind kind;
  } cases[] = {
      {0, "in the header, before the count line", figreport::FigureKind::damaged},
      {100, "in the header, before the count line", figreport::FigureKind::damaged},
      {204, "in the header, in the count line", figreport::FigureKind::runtimeError},
      {256, "in the header, after the count line", figreport::FigureKind::runtimeError},
  };
  for (const auto& c : cases) {
    // The header alone is longer than 256 bytes, so resize shortens the figure in each row and
    // never pads it with zeros.
    Bytes bytes = buildFigure(smallFigure);
    bytes.resize(c.size);
    FakeSystem files;
    files.addFile("plan.fgz", bytes);
    const figreport::FigureReport report = figreport::inspectFigure(files, "plan");
    // Fatal because problems[0] is read next. The cut also has to be the first problem listed,
    // ahead of any that follow from it.
    ASSERT_FALSE(report.problems.empty()) << c.size;
    EXPECT_EQ(report.problems[0].kind, "cut_short") << c.size;
    EXPECT_NE(report.problems[0].message.find(c.where), std::string::npos)
        << report.problems[0].message;
    // The counts of a count line read in full are the file's, not 0.
    EXPECT_EQ(report.problems[0].message.find("read as 0") != std::string::npos, c.size < 200)
        << report.problems[0].message;
    EXPECT_EQ(figreport::figureKind(report), c.kind) << c.size;
    // Sizes 0 and 100 end before the count line, so the counts are 0 and the conversion finishes
    // without an error to hint at. At 204 and 256 the counts are known, records are missing, and
    // the hint must name the same place as the problem.
    if (c.kind == figreport::FigureKind::runtimeError) {
      EXPECT_NE(figconv::hintFor(report.outcome).find(c.where), std::string::npos) << c.size;
    }
  }
}

TEST(JsonText, EveryByteSurvivesTheTrip) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  // jsonText turns each byte into the character with that number, in UTF-8. Without it dump()
  // would throw at the bytes from 0x80 up, which are not valid UTF-8 by themselves.
  const std::string dumped = nlohmann::json(figreport::jsonText(bytes)).dump();
  const std::string back = nlohmann::json::parse(dumped).get<std::string>();
  // Decoded as UTF-8, every character is the byte it came from.
  std::string decoded;
  for (std::size_t i = 0; i < back.size(); ++i) {
    const auto lead = static_cast<unsigned char>(back[i]);
    if (lead < 0x80) {
      decoded.push_back(back[i]);
    } else {
      ASSERT_LT(i + 1, back.size());
      // Characters below 256 take at most two bytes, and two bits of the lead are enough: C3 BF
      // gives (3 << 6) | 3F = FF.
      decoded.push_back(static_cast<char>(((lead & 0x03) << 6) |
                                          (static_cast<unsigned char>(back[i + 1]) & 0x3F)));
      ++i;
    }
  }
  EXPECT_EQ(decoded, bytes);
  EXPECT_EQ(figreport::jsonText("\x95\x5c"), "\xC2\x95\x5C");
}

TEST(InspectFigure, NamesThatAreNoUtf8MakeValidJson) {
  FakeSystem system;
  system.addFile("\x95\x5c\xff.fgz", buildFigure("countline \"1,0,0,0,\"\ntruncate 410\n"));
  const figreport::FigureReport report = figreport::inspectFigure(system, "\x95\x5c\xff");
  const nlohmann::json json = figreport::reportJson(report);
  EXPECT_NO_THROW(static_cast<void>(json.dump()));
  // Each byte that is no UTF-8 becomes U+FFFD (EF BF BD) while 5C stays, so different names can
  // look the same here. The hexadecimal name_bytes keeps the exact bytes, extension included.
  EXPECT_EQ(json["name"], "\xEF\xBF\xBD\x5C\xEF\xBF\xBD.fgz");
  EXPECT_EQ(json["name_bytes"], "955cff2e66677a");
  EXPECT_EQ(json["status"], 100);
}

#ifndef _WIN32
// Started programs (fork, exec, the seed corpus writer of the build
// machine): not on Windows, where scripts/test-cross compares the programs
// under Wine with the native ones instead.

// figtool info --json against figconv itself, both as built, on the samples
// and on every figure of the fuzzers' seed corpus (the samples' and the
// tests' descriptions, the built-in ones and their cuts).
// The figures are split into shards, each a test of its own, so that the
// test runner can run them side by side (under valgrind each program run
// takes a second).
constexpr int AgreementShards = 8;

// The parameter is the shard's number, from 0 to AgreementShards - 1.
class InfoAgreement : public ::testing::TestWithParam<int> {};

TEST_P(InfoAgreement, AgreesOnEverySampleFixtureAndSeed) {
  // The set's order is the same in every shard, even when each runs in a process of its own, so an
  // index stands for the same figure everywhere.
  const std::set<Bytes> figures = figtest::seedFigures();
  // With an empty or nearly empty corpus the loop would pass without comparing anything.
  ASSERT_GT(figures.size(), 50u);
  figtest::ScratchDirectory dir;
  int index = 0;
  for (const Bytes& figure : figures) {
    // The index has to advance for skipped figures too. Figure 10 goes to shard 2 (10 % 8) and to
    // no other, so the shards together cover the corpus once.
    if (index++ % AgreementShards != GetParam()) continue;
    dir.write("fig.fgz", figure);
    const figtest::ProgramResult converted = figtest::runToFile({dir.path(), {"fig"}});
    figtest::ProgramOptions options{dir.path(), {"info", "--json", "fig"}};
    // The options start figtool only because the program is set here; the run above leaves it
    // alone and gets the converter.
    options.program = FIGTOOL_PROGRAM;
    const figtest::ProgramResult info = figtest::runToPipe(options);
    const nlohmann::json json = nlohmann::json::parse(info.output);
    const std::string& stream = converted.output;
    SCOPED_TRACE("figure of " + std::to_string(figure.size()) + " bytes, count line " +
                 json["count_line"].dump());
    EXPECT_EQ(json["status"], converted.status);
    EXPECT_EQ(json["stream_bytes"], stream.size());
    EXPECT_EQ(json["stream_lines"], std::count(stream.begin(), stream.end(), '\n'));
    // Every figure here is read: it converts (ok, or damaged when the file
    // has problems) or ends with a run-time error, and only ok is status 0.
    const std::string kind = json["kind"].get<std::string>();
    EXPECT_EQ(kind == "runtime_error", converted.status != 0) << kind;
    EXPECT_TRUE(kind == "ok" || kind == "damaged" || kind == "runtime_error") << kind;
    EXPECT_EQ(info.status, kind == "ok" ? 0 : 1) << kind;
    if (converted.status != 0) {
      // The report is the stream's last line, given without its CR LF.
      const std::string report = json["report"].get<std::string>() + "\r\n";
      ASSERT_GE(stream.size(), report.size());
      EXPECT_EQ(stream.substr(stream.size() - report.size()), report);
    }
  }
}

// Range leaves out its upper end, so it yields 0 to 7, exactly the remainders the loop compares
// with. Changing AgreementShards changes both together.
INSTANTIATE_TEST_SUITE_P(Shards, InfoAgreement, ::testing::Range(0, AgreementShards),
                         [](const ::testing::TestParamInfo<int>& shard) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and each must be unique.
                           return "Shard" + std::to_string(shard.param);
                         });

// A plain TEST, so it runs once and not per shard; the parameterized tests are registered under
// Shards/InfoAgreement.
TEST(InfoAgreement, NothingFoundIsStatusThreeAndNoArgumentAUsageError) {
  figtest::ScratchDirectory dir;
  figtest::ProgramOptions options{dir.path(), {"info", "missing"}};
  options.program = FIGTOOL_PROGRAM;
  const figtest::ProgramResult info = figtest::runToPipe(options);
  EXPECT_EQ(info.status, 3);
  EXPECT_NE(info.output.find("not_found"), std::string::npos);
  options.arguments = {"info"};
  // Without a name the command line is refused while it is parsed, so no inspection runs: 2 for
  // wrong usage, against 3 for a figure that could not be read.
  EXPECT_EQ(figtest::runToPipe(options).status, 2);
}

#endif  // _WIN32

}  // namespace
}  // namespace figtool
