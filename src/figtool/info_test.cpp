#include "figtool/info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.hpp"
#ifndef _WIN32
#include "e2e/run_program.hpp"
#endif
#include "fake_system.hpp"
#include "figure_builder.hpp"

namespace figtool {
namespace {

using figtest::buildFigure;
using figtest::FakeSystem;
using figtest::Operation;
using Bytes = std::vector<std::uint8_t>;

const char* const smallFigure = R"(
  countline "2,0,0,1,"
  line x1=0 y1=0 x2=100 y2=0 lc=1 lt=1
  line x1=100 y1=0 x2=100 y2=50 lc=2 lt=1 ly=7
  text x1=10 y1=20 x2=40 y2=25 cn=3
  string "ABC"
)";

std::set<std::string> kindsOf(const figreport::FigureReport& report) {
  std::set<std::string> kinds;
  for (const figreport::Problem& problem : report.problems) kinds.insert(problem.kind);
  return kinds;
}

struct DamageCase {
  const char* name;
  std::string description;
  std::set<std::string> kinds;
  int status;  // of figtool info
  figreport::FigureKind kind;
};

const DamageCase damageCases[] = {
    {"Sound", smallFigure, {}, 0, figreport::FigureKind::ok},
    {"CountNotANumber",
     "countline \"1,x1,0,0,\"\nline\n",
     {"count_not_a_number"},
     0,
     figreport::FigureKind::damaged},
    {"CountsMissing",
     "countline \"1,2\"\nline\n",
     {"count_missing"},
     0,
     figreport::FigureKind::damaged},
    {"NegativeCount",
     "countline \"2,-1,0,0,\"\nline\nline\n",
     {"negative_count"},
     0,
     figreport::FigureKind::damaged},
    {"CutInARecord",
     "countline \"0,0,3,0,\"\npoint\npoint\ntruncate 420\n",
     {"cut_short", "runtime_error"},
     1,
     figreport::FigureKind::runtimeError},
    {"CutInTheHeader",
     "countline \"1,0,0,0,\"\ntruncate 150\n",
     {"cut_short"},
     0,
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
     0,
     figreport::FigureKind::damaged},
    {"OffsetsDecrease",
     "countline \"0,0,0,3,\"\ntext offset=10\ntext offset=4\ntext offset=6\n"
     "string \"\"\nstring \"y\"\nstring \"z\"\n",
     {"offsets_not_increasing"},
     0,
     figreport::FigureKind::damaged},
    {"BytesLeftOver",
     "countline \"1,0,0,0,\"\nline\nbytes \"leftover\"\n",
     {"bytes_left_over"},
     0,
     figreport::FigureKind::damaged},
    {"EmptySum",
     "countline \"0,0,0,0,\"\nline\n",
     {"empty_sum", "bytes_left_over"},
     0,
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
    FakeSystem system;
    system.addFile("plan.fgz", buildFigure(c.description));
    const figreport::FigureReport report = figreport::inspectFigure(system, "plan");
    EXPECT_EQ(kindsOf(report), c.kinds) << c.name;
    EXPECT_EQ(infoStatus(report), c.status) << c.name;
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
    ASSERT_EQ(opened.error, 0) << c.name;
    const figreport::FigureReport direct =
        figreport::inspectOpenFigure(files, opened.handle, "plan", "d/plan.fgz");
    EXPECT_EQ(kindsOf(direct), kindsOf(searched)) << c.name;
    EXPECT_EQ(figreport::figureKind(direct), c.kind) << c.name;
    EXPECT_EQ(direct.streamBytes, searched.streamBytes) << c.name;
    EXPECT_EQ(direct.outcome.load.path, "d/plan.fgz") << c.name;
    EXPECT_TRUE(direct.candidates.empty()) << c.name;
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
      EXPECT_TRUE(status == 0 || status == 255) << c.name;
    } else {
      ASSERT_GE(stream.size(), report.report.size()) << c.name;
      EXPECT_EQ(stream.substr(stream.size() - report.report.size()), report.report) << c.name;
    }
  }
}

TEST(InspectFigure, ReportsTheSearchAndTheRecords) {
  FakeSystem system;
  system.addDirectory("plan.fgz");
  system.addFile("ZUKEI_2_\\plan.fgz", buildFigure(smallFigure));
  const figreport::FigureReport report = figreport::inspectFigure(system, "plan");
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
  EXPECT_EQ(json["attributes"]["lines"]["ly"], nlohmann::json({0, 7}));
  EXPECT_EQ(json["attributes"]["lines"]["lc"], nlohmann::json({1, 2}));
  EXPECT_EQ(json["attributes"]["texts"]["cn"], nlohmann::json({3}));
  EXPECT_EQ(json["problems"], nlohmann::json::array());
  EXPECT_EQ(json["status"], 0);
}

TEST(InspectFigure, WhenNoFileIsReadTheCountsAreZero) {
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
    EXPECT_EQ(infoStatus(report), 2) << c.name;
    const nlohmann::json json = figreport::reportJson(report);
    for (const char* table : {"lines", "circles", "points", "texts"}) {
      EXPECT_EQ(json["counts"][table], 0) << c.name;
      EXPECT_EQ(json["present"][table], 0) << c.name;
    }
    EXPECT_EQ(json["stream_bytes"], 0) << c.name;
    EXPECT_FALSE(figreport::reportText(report).empty());
  }
}

TEST(JsonText, EveryByteSurvivesTheTrip) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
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
  EXPECT_EQ(json["name"], "\xC2\x95\x5C\xC3\xBF.fgz");
  EXPECT_EQ(json["status"], 100);
}

#ifndef _WIN32
// Started programs (fork, exec, the seed corpus writer of the build
// machine): not on Windows, where scripts/test-cross compares the programs
// under Wine with the native ones instead.

// figtool info --json against figconv itself, both as built, on the samples
// and on every figure of the fuzzers' seed corpus (the samples' and the
// tests' descriptions, the built-in ones and their cuts).
namespace fs = std::filesystem;

std::vector<std::string> seedSources() {
  std::vector<std::string> sources;
  const fs::path root = FIGCONV_SOURCE_DIR;
  for (const char* folder : {"examples", "src/driver", "src/figure", "src/output", "src/ordering",
                             "src/figtool", "tests", "tests/e2e", "tests/robustness"}) {
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      const bool test = name.size() > 9 && name.compare(name.size() - 9, 9, "_test.cpp") == 0;
      // Test support headers hold fixtures too (the hints' figure).
      const bool support =
          std::string_view(folder) == "tests" && entry.path().extension() == ".hpp";
      if (test || support || entry.path().extension() == ".fig") {
        sources.push_back(entry.path().string());
      }
    }
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

std::set<Bytes> seedFigures() {
  figtest::ScratchDirectory corpus;
  figtest::ProgramOptions options;
  options.program = FIGCONV_SEED_CORPUS_PROGRAM;
  options.arguments = {corpus.path()};
  for (const std::string& source : seedSources()) options.arguments.push_back(source);
  const figtest::ProgramResult run = figtest::runToFile(options);
  EXPECT_EQ(run.status, 0);
  std::set<Bytes> figures;
  for (const auto& entry : fs::directory_iterator(fs::path(corpus.path()) / "conversion")) {
    const Bytes seed = figtest::readBinary(entry.path().string());
    if (seed.size() >= 6) figures.insert(Bytes(seed.begin() + 6, seed.end()));
  }
  for (const char* sample : {"plan.fgz", "site.fgz"}) {
    figures.insert(figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/" + sample));
  }
  return figures;
}

// The figures are split into shards, each a test of its own, so that the
// test runner can run them side by side (under valgrind each program run
// takes a second).
constexpr int AgreementShards = 8;

class InfoAgreement : public ::testing::TestWithParam<int> {};

TEST_P(InfoAgreement, AgreesOnEverySampleFixtureAndSeed) {
  const std::set<Bytes> figures = seedFigures();
  ASSERT_GT(figures.size(), 50u);
  figtest::ScratchDirectory dir;
  int index = 0;
  for (const Bytes& figure : figures) {
    if (index++ % AgreementShards != GetParam()) continue;
    dir.write("fig.fgz", figure);
    const figtest::ProgramResult converted = figtest::runToFile({dir.path(), {"fig"}});
    figtest::ProgramOptions options{dir.path(), {"info", "--json", "fig"}};
    options.program = FIGTOOL_PROGRAM;
    const figtest::ProgramResult info = figtest::runToPipe(options);
    const nlohmann::json json = nlohmann::json::parse(info.output);
    const std::string& stream = converted.output;
    SCOPED_TRACE("figure of " + std::to_string(figure.size()) + " bytes, count line " +
                 json["count_line"].dump());
    EXPECT_EQ(json["status"], converted.status);
    EXPECT_EQ(json["stream_bytes"], stream.size());
    EXPECT_EQ(json["stream_lines"], std::count(stream.begin(), stream.end(), '\n'));
    EXPECT_EQ(info.status, converted.status == 0 ? 0 : 1);
    if (converted.status != 0) {
      const std::string report = json["report"].get<std::string>();
      ASSERT_GE(stream.size(), report.size());
      EXPECT_EQ(stream.substr(stream.size() - report.size()), report);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, InfoAgreement, ::testing::Range(0, AgreementShards),
                         [](const ::testing::TestParamInfo<int>& shard) {
                           return "Shard" + std::to_string(shard.param);
                         });

TEST(InfoAgreement, NothingFoundIsStatusTwo) {
  figtest::ScratchDirectory dir;
  figtest::ProgramOptions options{dir.path(), {"info", "missing"}};
  options.program = FIGTOOL_PROGRAM;
  const figtest::ProgramResult info = figtest::runToPipe(options);
  EXPECT_EQ(info.status, 2);
  EXPECT_NE(info.output.find("not_found"), std::string::npos);
  options.arguments = {"info"};
  EXPECT_EQ(figtest::runToPipe(options).status, 2);
}

#endif  // _WIN32

}  // namespace
}  // namespace figtool
