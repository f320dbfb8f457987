// A tree converted in pieces (the listing, pieces converted in any order,
// the manifest from the rows) against runBatchTree over the same tree; the
// row records that carry the rows between processes.
#include "tree/spread.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "e2e/batch_support.hpp"
#include "e2e/run_program.hpp"
#include "tree/batch_run.hpp"
#include "tree/manifest.hpp"
#include "tree/names.hpp"

namespace figconv::tree {
namespace {

namespace fs = std::filesystem;

// Drops the messages, for batch runs whose summary and files are what the test looks at.
struct Quiet : BatchObserver {
  void message(const std::string&) override {}
};

// Every file below root but the lock, by its path: its bytes.
std::map<std::string, std::string> filesBelow(const std::string& root) {
  // Keyed by path, so two trees compare equal whatever order the file system lists their entries
  // in.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (relative == LockName) continue;
    // A folder gets a fixed marker, so one that exists in just one of the two trees, even empty,
    // shows as a difference.
    files[relative] =
        entry.is_directory()
            ? "<folder>"
            : figtest::comparableBytes(entry.path(), figtest::readFile(entry.path().string()));
  }
  return files;
}

// SRC with figures of several kinds in two folders, a link and a clash.
void makeSource(figtest::ScratchDirectory& dir) {
  // Two whole examples are the raw material: the damaged figures below are cut from their bytes,
  // so no further example files are needed.
  const std::vector<std::uint8_t> plan =
      figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/plan.fgz");
  const std::vector<std::uint8_t> site =
      figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/site.fgz");
  dir.write("src/plan.fgz", plan);
  dir.write("src/a/site.fgz", site);
  // Cut in the middle: the first half of a good figure. The next one keeps no more than 40 bytes.
  dir.write("src/a/cut.fgz",
            std::vector<std::uint8_t>(site.begin(),
                                      site.begin() + static_cast<std::ptrdiff_t>(site.size() / 2)));
  dir.write("src/a/short.fgz", std::vector<std::uint8_t>(plan.begin(), plan.begin() + 40));
  // These two names differ in nothing but the case of their extension, which makes them the clash.
  // They hold different figures, so it would show in the output which of the two was taken.
  dir.write("src/a/x.fgz", plan);
  dir.write("src/a/x.Fgz", site);
  // A tab separates the columns of a record, so this name comes through the listing and the rows
  // intact only if it is escaped.
  dir.write("src/b/with\ttab.fgz", site);
  // The link's target is relative to the link's own folder, so it points at src/plan.fgz.
  // ASSERT_EQ needs a function that returns void, and a failure here leaves this helper but not
  // the test that called it.
  ASSERT_EQ(symlink("plan.fgz", (dir.path() + "/src/link.fgz").c_str()), 0);
}

// The spread run: the listing's figures converted one piece per figure,
// the last piece first, by workers of their own.
BatchSummary spreadRun(const std::string& source, const std::string& output, bool force) {
  // Returns a value, so its checks are EXPECT and a failed one does not stop the run. The tree is
  // held from here until finishHeldTree releases it.
  HeldTree held;
  std::string message;
  EXPECT_EQ(holdTree(source, output, held, message), 0) << message;
  const TreeListing listing = listHeldTree(held, false);
  std::vector<std::string> lines;
  // Cuts the listing into lines that keep their line end, so that a line can be passed on as a
  // listing of its own. The step to the next line relies on each record ending in a line end.
  for (std::size_t at = 0; at < listing.records.size();) {
    const std::size_t end = listing.records.find('\n', at);
    lines.push_back(listing.records.substr(at, end + 1 - at));
    at = end + 1;
  }
  // One slot per listing line: the pieces are converted from the last to the first, yet their rows
  // end up in the listing's order, which the finish expects.
  std::vector<std::string> rows(lines.size());
  // Tests before it decrements, so the unsigned index does not wrap: with 3 lines it takes 2, 1
  // and 0.
  for (std::size_t i = lines.size(); i-- > 0;) {
    // convertListedFigures passes over "R" records, so the caller has to carry their rows to the
    // finish. What follows the two bytes of the tag is already a row record with its line end.
    if (lines[i].compare(0, 2, "R\t") == 0) {
      rows[i] = lines[i].substr(2);
      continue;
    }
    // A new worker for each piece, so nothing one piece has learned can help the next, as when the
    // pieces run in separate processes.
    FigureWorker worker;
    EXPECT_EQ(convertListedFigures(source, output, lines[i], force, worker, rows[i]), 0);
  }
  std::string all;
  for (const std::string& row : rows) all += row;
  const BatchSummary summary = finishHeldTree(held, output, listing, all, message);
  EXPECT_EQ(message, "");
  return summary;
}

// Both ways read the same SRC and write to folders of their own. The comparison takes in the
// manifest and the folders' states as well as the converted figures.
TEST(SpreadTree, PiecesInAnyOrderGiveTheTreeOfABatchRun) {
  figtest::ScratchDirectory dir;
  makeSource(dir);
  const std::string source = dir.path() + "/src";
  Quiet quiet;
  BatchSettings settings;
  settings.source = source;
  settings.output = dir.path() + "/batch";
  const BatchSummary batch = runBatchTree(settings, quiet);
  const BatchSummary spread = spreadRun(source, dir.path() + "/spread", false);
  EXPECT_EQ(filesBelow(dir.path() + "/spread"), filesBelow(dir.path() + "/batch"));
  EXPECT_EQ(spread.status, batch.status);
  EXPECT_EQ(spread.converted, batch.converted);
  EXPECT_EQ(spread.problems, batch.problems);
  // Compared kind by kind, so a row counted under the wrong kind shows even where the totals
  // agree.
  for (std::size_t kind = 0; kind < 5; ++kind) EXPECT_EQ(spread.byKind[kind], batch.byKind[kind]);

  // Again: up to date, as batch finds it; forced: converted again, the same.
  const BatchSummary again = spreadRun(source, dir.path() + "/spread", false);
  EXPECT_EQ(again.converted, 0u);
  // What the first run converted must be just what the second leaves alone, the damaged figures
  // that gave an output included.
  EXPECT_EQ(again.upToDate, batch.converted);
  const BatchSummary forced = spreadRun(source, dir.path() + "/spread", true);
  EXPECT_EQ(forced.converted, batch.converted);
  EXPECT_EQ(filesBelow(dir.path() + "/spread"), filesBelow(dir.path() + "/batch"));
}

// A worker that converts a figure a call, as the Dask layer's tasks do,
// keeps one journal in the folder and reads its states once a run: the
// next run with the same worker finds every figure up to date, and a
// figure changed between runs is converted again.
TEST(SpreadTree, AWorkerThatConvertsAFigureACallKeepsOneJournalAndReadsTheStatesOnceARun) {
  // Enough figures that a journal per call would leave 40 files where one is expected.
  constexpr int Figures = 40;
  figtest::ScratchDirectory dir;
  const std::vector<std::uint8_t> plan =
      figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/plan.fgz");
  for (int i = 0; i < Figures; ++i) dir.write("src/d/f" + std::to_string(i) + ".fgz", plan);
  const std::string source = dir.path() + "/src";
  const std::string output = dir.path() + "/out";
  // Lives outside the lambda and serves all three runs, so states it remembers from one run must
  // not be used in the next, after the finish has merged the journals.
  FigureWorker worker;
  const auto run = [&](std::size_t& journals) {
    HeldTree held;
    std::string message;
    EXPECT_EQ(holdTree(source, output, held, message), 0) << message;
    const TreeListing listing = listHeldTree(held, false);
    std::string rows;
    for (std::size_t at = 0; at < listing.records.size();) {
      const std::size_t end = listing.records.find('\n', at);
      std::string piece;
      EXPECT_EQ(convertListedFigures(source, output, listing.records.substr(at, end + 1 - at),
                                     false, worker, piece),
                0);
      rows += piece;
      at = end + 1;
    }
    // Counted before the finish, which merges the journals into the folder's one file and removes
    // them.
    journals = 0;
    for (const auto& entry : fs::directory_iterator(output + "/d")) {
      const std::string name = entry.path().filename().string();
      // The folder's own state file is there from the first finish on and is not a journal, so it
      // is left out of the count.
      journals += isStateName(name) && name != FolderStateName;
    }
    const BatchSummary summary = finishHeldTree(held, output, listing, rows, message);
    EXPECT_EQ(message, "");
    return summary;
  };
  std::size_t journals = 0;
  const BatchSummary first = run(journals);
  EXPECT_EQ(first.converted, static_cast<std::uint64_t>(Figures));
  EXPECT_EQ(journals, 1u);
  const BatchSummary second = run(journals);
  EXPECT_EQ(second.converted, 0u);
  EXPECT_EQ(second.upToDate, static_cast<std::uint64_t>(Figures));
  EXPECT_EQ(journals, 0u);  // nothing converted, nothing journaled
  const std::vector<std::uint8_t> site =
      figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/site.fgz");
  // Other content under the same name: f7 alone no longer fits its entry, so 1 figure is converted
  // and 39 are up to date.
  dir.write("src/d/f7.fgz", site);
  const BatchSummary third = run(journals);
  EXPECT_EQ(third.converted, 1u);
  EXPECT_EQ(third.upToDate, static_cast<std::uint64_t>(Figures - 1));
  EXPECT_EQ(journals, 1u);
}

// Memory that runs out in a worker (here: the observer's row, which a
// worker passes on) ends the run with status 4 and a message; no temporary
// stays and the manifest of the run before is kept.
TEST(BatchTree, RunningOutOfMemoryEndsTheRunWithStatus4) {
  struct Starved : BatchObserver {
    std::vector<std::string> messages;
    int rows = 0;
    void message(const std::string& text) override { messages.push_back(text); }
    void rowDone(const FigureRow&) override {
      // The third row falls in the middle of the run: makeSource gives seven files and a link, so
      // some figures are done and others are still to come.
      if (++rows == 3) throw std::bad_alloc();
    }
  };
  figtest::ScratchDirectory dir;
  makeSource(dir);
  BatchSettings settings;
  settings.source = dir.path() + "/src";
  settings.output = dir.path() + "/out";
  // Without force the later runs would find most figures up to date and would not convert them
  // again.
  settings.force = true;
  Quiet quiet;
  ASSERT_EQ(runBatchTree(settings, quiet).status, StatusNotConverted);  // the link
  // The manifest of a complete run, which the starved runs below must leave as it is.
  const std::string manifest = figtest::readFile(settings.output + "/manifest.tsv");
  // With one job and with several, since an exception thrown in a worker has to reach the caller
  // as a status in both cases.
  for (const unsigned jobs : {1u, 3u}) {
    settings.jobs = jobs;
    Starved starved;
    const BatchSummary summary = runBatchTree(settings, starved);
    EXPECT_EQ(summary.status, StatusIncomplete) << jobs;
    EXPECT_FALSE(summary.manifestWritten);
    // Exactly one message, however many workers were running when memory ran out.
    EXPECT_EQ(starved.messages, std::vector<std::string>{"out of memory"});
    EXPECT_EQ(figtest::readFile(settings.output + "/manifest.tsv"), manifest);
    for (const auto& entry : fs::recursive_directory_iterator(settings.output)) {
      EXPECT_FALSE(isTemporaryName(entry.path().filename().string())) << entry.path();
      // A run that ends early must clear its journals away too, not just its temporary files.
      EXPECT_FALSE(isJournalName(entry.path().filename().string())) << entry.path();
    }
  }
}

// Follows the lock through a run: a second hold is refused while the first stands, and succeeds
// once finishHeldTree has released it.
TEST(SpreadTree, TheHolderKeepsOthersOutAndTheTemporariesOfKilledWorkersGo) {
  figtest::ScratchDirectory dir;
  makeSource(dir);
  const std::string source = dir.path() + "/src";
  const std::string output = dir.path() + "/out";
  HeldTree held;
  std::string message;
  ASSERT_EQ(holdTree(source, output, held, message), 0) << message;
  HeldTree second;
  EXPECT_EQ(holdTree(source, output, second, message), StatusIncomplete);
  // Both holds come from this process, so the pid named is the test's own: the lock keeps out a
  // second holder even within one process.
  EXPECT_EQ(message, output + " is in use by another run (pid " + std::to_string(getpid()) + ")");
  const TreeListing listing = listHeldTree(held, false);
  FigureWorker worker;
  std::string rows;
  // The whole listing as a single piece, the opposite of spreadRun's one line per call.
  ASSERT_EQ(convertListedFigures(source, output, listing.records, false, worker, rows), 0);
  // Written after the conversion and before the finish, as if a worker had been killed in between.
  // Its bytes do not matter, its name marks it as a temporary.
  dir.write("out/a/.figtool-1-1.tmp", {1, 2, 3});
  // Still holds the refusal of the second hold.
  message.clear();
  // The rows of "R" lines go in place of none: the figures' alone are given
  // here, so the manifest holds the figures only.
  const BatchSummary summary = finishHeldTree(held, output, listing, rows, message);
  EXPECT_TRUE(summary.manifestWritten);
  EXPECT_FALSE(fs::exists(output + "/a/.figtool-1-1.tmp"));
  EXPECT_EQ(holdTree(source, output, second, message), 0) << "the lock was not released";
  // No finish follows this hold, so the lock has to be given back by hand.
  releaseTree(second);
}

TEST(SpreadTree, ARowThatCouldNotBeWrittenLeavesTheRunIncomplete) {
  figtest::ScratchDirectory dir;
  makeSource(dir);
  const std::string output = dir.path() + "/out";
  HeldTree held;
  std::string message;
  ASSERT_EQ(holdTree(dir.path() + "/src", output, held, message), 0);
  const TreeListing listing = listHeldTree(held, false);
  // Built by hand in place of a real write error: nothing is converted in this test, and the
  // finish sees nothing but the two records.
  FigureRow failed;
  failed.listedPath = "plan.fgz";
  failed.failure = "No space left on device";
  failed.failedFile = "plan.txt";
  FigureRow fine;
  fine.listedPath = "z.fgz";
  // The good row comes after the failed one, which shows that the finish goes on past a failure
  // and keeps the rows behind it.
  const BatchSummary summary =
      finishHeldTree(held, output, listing, rowRecord(failed) + rowRecord(fine), message);
  EXPECT_EQ(summary.status, StatusIncomplete);
  EXPECT_EQ(message, "cannot write " + output + "/plan.txt: No space left on device");
  // The manifest is written although the run is incomplete, without plan.fgz. Status and bytes
  // were left unset in the good row and appear as "-".
  EXPECT_EQ(figtest::readFile(output + "/manifest.tsv"),
            std::string(ManifestHeader) + "z.fgz\t-\t-\tok\t-\n");
}

// Between them the rows cover unset and extreme numbers, several kinds and freshness values, and
// text that needs escaping.
TEST(SpreadRecords, ARowComesBackAsItWent) {
  std::vector<FigureRow> rows(4);
  rows[0].listedPath = "a/plan.fgz";
  rows[0].status = 0;
  rows[0].bytes = 2194;
  rows[0].converted = true;
  // The path is held as the manifest writes it, already escaped: the characters here are
  // backslashes and a t, not a tab. It must come back the same, neither escaped twice nor
  // unescaped.
  rows[1].listedPath = "b/with\\ttab\\\\.fgz";
  rows[1].kind = FigureKind::damaged;
  rows[1].reason = "cut_short,figconv_reads_other";
  rows[1].status = 0;
  rows[1].bytes = 0;
  rows[1].freshness = Freshness::upToDate;
  rows[2].listedPath = "c/";
  rows[2].kind = FigureKind::notRead;
  rows[2].reason = "EACCES";
  rows[2].freshness = Freshness::failedBefore;
  rows[3].listedPath = "d.fgz";
  // The highest status a record may hold; 256 is refused in the test below.
  rows[3].status = 255;
  rows[3].kind = FigureKind::runtimeError;
  // Raw text with a tab, a line end and a backslash, unlike the path: written unescaped it would
  // split the record into more columns and lines.
  rows[3].failure = "words\twith a tab\nand a line\\";
  rows[3].failedFile = "d\\.txt";
  rows[3].freshness = Freshness::forced;
  for (const FigureRow& row : rows) {
    const std::string record = rowRecord(row);
    // The one line end is the last byte, so a record stays on one line whatever its texts hold.
    // rowOfRecord takes the line without it.
    ASSERT_EQ(record.find('\n'), record.size() - 1) << record;
    const std::optional<FigureRow> back = rowOfRecord(record.substr(0, record.size() - 1));
    ASSERT_TRUE(back) << record;
    EXPECT_EQ(back->listedPath, row.listedPath);
    EXPECT_EQ(back->status, row.status);
    EXPECT_EQ(back->bytes, row.bytes);
    EXPECT_EQ(back->kind, row.kind);
    EXPECT_EQ(back->reason, row.reason);
    EXPECT_EQ(back->freshness, row.freshness);
    EXPECT_EQ(back->converted, row.converted);
    EXPECT_EQ(back->failure, row.failure);
    EXPECT_EQ(back->failedFile, row.failedFile);
  }
}

// Nearly all the lines are one good record with a single thing wrong, so each refusal can be put
// down to one rule.
TEST(SpreadRecords, ALineThatIsNoRowIsRefused) {
  for (const char* line : {
           "",
           "a.fgz\t0\t12\tok\t-\t1\t0\t",           // a column short
           "a.fgz\t0\t12\tok\t-\t1\t0\t\t\textra",  // one too many
           "\t0\t12\tok\t-\t1\t0\t\t",              // no path
           "a.fgz\tx\t12\tok\t-\t1\t0\t\t",         // status
           "a.fgz\t256\t12\tok\t-\t1\t0\t\t",       // status out of range
           "a.fgz\t0\t-2\tok\t-\t1\t0\t\t",         // bytes
           "a.fgz\t0\t12\tfine\t-\t1\t0\t\t",       // kind
           "a.fgz\t0\t12\tok\t-\t9\t0\t\t",         // freshness
           "a.fgz\t0\t12\tok\t-\t1\t2\t\t",         // converted
           "F\tfolder/\tname.fgz\t-\t0",            // a listing's line
       }) {
    EXPECT_FALSE(rowOfRecord(line)) << line;
  }
  // The same record with nothing wrong, its last two columns empty: this shows that the lines
  // above are refused for their faults and not for their common form.
  EXPECT_TRUE(rowOfRecord("a.fgz\t0\t12\tok\t-\t1\t0\t\t"));
}

}  // namespace
}  // namespace figconv::tree
