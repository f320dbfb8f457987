// One in-memory system for many conversions, as the fuzzer keeps it: after
// reset() a run must go exactly as on a system made new, and after restart()
// as on a new system with the same files and directories, whatever the run
// before left behind (entries, a fault, an open file, output, calls).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "figure_builder.hpp"
#include "robustness_support.hpp"

namespace figtest::robust {
namespace {

// Everything a run leaves that a test can look at.
struct Record {
  int status = -1;
  std::string output;
  std::vector<std::size_t> writeSizes;
  std::vector<std::string> queries;
  std::vector<std::string> opened;
  int calls[6] = {};
  int openFiles = 0;
};

Record convertOn(FakeSystem& system, const std::string& commandLine) {
  Record record;
  record.status = figconv::runConversion(system, commandLine);
  record.output = system.output();
  record.writeSizes = system.writeSizes;
  record.queries = system.queries;
  record.opened = system.opened;
  for (int op = 0; op < 6; ++op) record.calls[op] = system.calls(static_cast<Operation>(op));
  record.openFiles = system.openFiles;
  return record;
}

void expectSame(const Record& expected, const Record& actual, const std::string& what) {
  EXPECT_EQ(actual.status, expected.status) << what;
  EXPECT_EQ(actual.output, expected.output) << what;
  EXPECT_EQ(actual.writeSizes, expected.writeSizes) << what;
  EXPECT_EQ(actual.queries, expected.queries) << what;
  EXPECT_EQ(actual.opened, expected.opened) << what;
  for (int op = 0; op < 6; ++op) EXPECT_EQ(actual.calls[op], expected.calls[op]) << what;
  EXPECT_EQ(actual.openFiles, expected.openFiles) << what;
}

const Bytes& planFigure() {
  static const Bytes figure = buildFigure(sampleDescription("plan"));
  return figure;
}

struct Arrangement {
  std::string name;
  std::function<void(FakeSystem&)> entries;  // files, directories, devices
  std::function<void(FakeSystem&)> fault;    // settings and injections
};

// Each case differs from its neighbours in entries and fault, so that
// whatever one leaves behind would change the next.
const std::vector<Arrangement>& arrangements() {
  static const std::vector<Arrangement> all = {
      {"in the current directory", [](FakeSystem& s) { s.addFile("plan.fgz", planFigure()); },
       [](FakeSystem&) {}},
      {"behind directories that bear its name",
       [](FakeSystem& s) {
         s.addDirectory("plan.fgz");
         s.addDirectory("ZUKEI_1_\\plan.fgz");
         s.addFile("ZUKEI_2_\\plan.fgz", planFigure());
       },
       [](FakeSystem& s) { s.shortenAt(Operation::read, 1, 40); }},
      {"a device where the figure would be",
       [](FakeSystem& s) {
         s.addDevice("plan.fgz");
         s.addFile("ZUKEI_5_\\plan.fgz", planFigure());
       },
       [](FakeSystem& s) { s.characterDevice = true; }},
      {"the close fails", [](FakeSystem& s) { s.addFile("plan.fgz", planFigure()); },
       [](FakeSystem& s) { s.failAt(Operation::close, 1, 161); }},
      {"an interrupt during a read",
       [](FakeSystem& s) { s.addFile("ZUKEI_12\\plan.fgz", planFigure()); },
       [](FakeSystem& s) { s.interruptAt(Operation::read, 1); }},
      {"a full disk", [](FakeSystem& s) { s.addFile("plan.fgz", planFigure()); },
       [](FakeSystem& s) { s.outputCapacity = 100; }},
      {"the file ends during the first read",
       [](FakeSystem& s) {
         s.addFile("plan.fgz", Bytes(planFigure().begin(), planFigure().end()));
       },
       [](FakeSystem& s) { s.endFileAtRead(1, 300); }},
      {"nothing there", [](FakeSystem& s) { s.addDirectory("ZUKEI_1_"); },
       [](FakeSystem& s) { s.failAt(Operation::query, 3, 5); }},
  };
  return all;
}

TEST(ReusedSystem, AResetSystemRunsAsANewOne) {
  FakeSystem reused;
  // Each case on the system that ran the one before, then the first again.
  for (std::size_t k = 0; k <= arrangements().size(); ++k) {
    const Arrangement& setup = arrangements()[k % arrangements().size()];
    FakeSystem fresh;
    setup.entries(fresh);
    setup.fault(fresh);
    const Record expected = convertOn(fresh, "plan");

    reused.reset();
    setup.entries(reused);
    setup.fault(reused);
    expectSame(expected, convertOn(reused, "plan"), setup.name);
  }
}

TEST(ReusedSystem, ARestartKeepsTheEntriesAndNothingElse) {
  for (const Arrangement& setup : arrangements()) {
    for (const Arrangement& next : arrangements()) {
      FakeSystem fresh;
      setup.entries(fresh);
      next.fault(fresh);
      const Record expected = convertOn(fresh, "plan");

      FakeSystem reused;
      setup.entries(reused);
      setup.fault(reused);
      convertOn(reused, "plan");
      reused.restart();
      next.fault(reused);
      expectSame(expected, convertOn(reused, "plan"), setup.name + ", then " + next.name);
    }
  }
}

TEST(ReusedSystem, RecordPathsOffKeepsNoPathsAndChangesNothingElse) {
  FakeSystem recording;
  arrangements()[1].entries(recording);
  const Record expected = convertOn(recording, "plan");
  ASSERT_FALSE(expected.queries.empty());

  FakeSystem silent;
  arrangements()[1].entries(silent);
  silent.recordPaths = false;
  Record actual = convertOn(silent, "plan");
  EXPECT_TRUE(actual.queries.empty());
  EXPECT_TRUE(actual.opened.empty());
  actual.queries = expected.queries;
  actual.opened = expected.opened;
  expectSame(expected, actual, "recordPaths off");
}

TEST(ReusedSystem, SwapOutputHandsTheOutputOverWhole) {
  FakeSystem system;
  arrangements()[0].entries(system);
  const Record expected = convertOn(system, "plan");
  std::string taken = "left over";
  system.swapOutput(taken);
  EXPECT_EQ(taken, expected.output);
  EXPECT_EQ(system.output(), "left over");
  system.restart();
  EXPECT_EQ(system.output(), "");
}

}  // namespace
}  // namespace figtest::robust
