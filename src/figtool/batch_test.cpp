// figtool batch as users run it: the built program over trees of figures,
// its outputs compared byte for byte with what the built figconv writes when
// started in each figure's directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/batch_support.hpp"
#include "e2e/run_program.hpp"
#include "figure_builder.hpp"

namespace {

namespace fs = std::filesystem;
using figtest::ProgramOptions;
using figtest::ProgramResult;
using figtest::ScratchDirectory;
using Bytes = std::vector<std::uint8_t>;
using figtest::example;
using figtest::lines;
using figtest::manifestRows;

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// A figure of that many lines, for outputs of some size.
Bytes figureOfLines(int lines) {
  std::string description = "countline \"" + std::to_string(lines) + ",0,0,0,\"\n";
  for (int i = 0; i < lines; ++i) {
    description +=
        "line x1=" + std::to_string(i) + " y1=1 x2=2 y2=3 lc=" + std::to_string(i % 7) + "\n";
  }
  return figtest::buildFigure(description);
}

// OUT in the scratch directory, made so that an ordinary user writes there.
std::string outForAnOrdinaryUser(const ScratchDirectory& parent) {
  const std::string out = parent.path() + "/out";
  fs::create_directory(out);
  if (::chmod(out.c_str(), 0777) != 0) ADD_FAILURE() << "cannot open " << out << " to all";
  return out;
}

// fileSizeLimit: RLIMIT_FSIZE in bytes; -1 for none.
ProgramResult figtool(std::vector<std::string> arguments, bool asOrdinaryUser = false,
                      long fileSizeLimit = -1) {
  ProgramOptions options;
  options.program = FIGTOOL_PROGRAM;
  options.arguments = std::move(arguments);
  options.arguments.insert(options.arguments.begin(), "batch");
  options.asUnprivilegedUser = asOrdinaryUser;
  options.fileSizeLimit = fileSizeLimit;
  options.standardError = figtest::ErrorDestination::pipe;
  return figtest::runToFile(options);
}

// figconv NAME started in the figure's directory, with NAME the figure
// file's name less its last four bytes.
ProgramResult figconvFor(const fs::path& figure, bool asOrdinaryUser = false) {
  const std::string file = figure.filename().string();
  ProgramOptions options{figure.parent_path().string(), {file.substr(0, file.size() - 4)}};
  options.asUnprivilegedUser = asOrdinaryUser;
  return figtest::runToFile(options);
}

bool isFigure(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".fgz";
}

// Every figure below root, relative to it, found by a walk of the test's own.
std::vector<std::string> figuresBelow(const std::string& root) {
  std::vector<std::string> figures;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && isFigure(entry.path().filename().string())) {
      figures.push_back(fs::relative(entry.path(), root).string());
    }
  }
  return figures;
}

// Regular files below root, relative to it, with their inode and
// modification time: a file written again, or put in place by a rename,
// shows a change.
struct Identity {
  ino_t inode;
  std::int64_t modified;
  bool operator==(const Identity& other) const {
    return inode == other.inode && modified == other.modified;
  }
};
std::map<std::string, Identity> filesBelow(const std::string& root) {
  std::map<std::string, Identity> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
    files[fs::relative(entry.path(), root).string()] = {
        st.st_ino, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
  }
  return files;
}

std::string outputFor(const std::string& out, const std::string& figure) {
  return out + "/" + figure.substr(0, figure.size() - 4) + ".txt";
}

// The figures of the seed corpus: each seed is six control bytes and then
// the figure file's bytes.
std::vector<Bytes> seedFigures(std::size_t count) {
  ScratchDirectory corpus;
  ProgramOptions options;
  options.program = FIGCONV_SEED_CORPUS_PROGRAM;
  options.arguments = {corpus.path(), std::string(FIGCONV_SOURCE_DIR) + "/examples/plan.fig",
                       std::string(FIGCONV_SOURCE_DIR) + "/examples/site.fig",
                       std::string(FIGCONV_SOURCE_DIR) + "/tests/e2e/stream_test.cpp"};
  EXPECT_EQ(figtest::runToFile(options).status, 0);
  std::vector<std::string> seeds;
  for (const auto& entry : fs::directory_iterator(corpus.path() + "/conversion")) {
    seeds.push_back(entry.path().string());
  }
  std::sort(seeds.begin(), seeds.end());
  std::vector<Bytes> figures;
  std::set<Bytes> seen;
  for (const std::string& seed : seeds) {
    Bytes bytes = figtest::readBinary(seed);
    if (bytes.size() <= 6) continue;
    bytes.erase(bytes.begin(), bytes.begin() + 6);
    if (seen.insert(bytes).second) figures.push_back(std::move(bytes));
    if (figures.size() == count) break;
  }
  return figures;
}

// A figure whose groups take several chunks of formatted lines each.
Bytes largeFigure() {
  const long perTable = 2049;
  const std::string count = std::to_string(perTable);
  std::string description =
      "countline \"" + count + "," + count + "," + count + "," + count + ",\"\n";
  for (long i = 0; i < perTable; ++i) {
    const std::string n = std::to_string(i);
    description += "line x1=" + n + " ly=" + std::to_string(i % 5) +
                   " lc=" + std::to_string(i % 3) + "\ncircle real2=" + n +
                   ".5 ly=" + std::to_string(i % 2) + "\npoint y=-" + n +
                   " pn=" + std::to_string(i / 100) + "\n";
  }
  for (long i = 0; i < perTable; ++i) description += "text x1=" + std::to_string(i) + "\n";
  for (long i = 0; i < perTable; ++i) description += "string \"s" + std::to_string(i) + "\"\n";
  return figtest::buildFigure(description);
}

// Samples, fixtures and seeds in a tree, with names that figconv takes in
// its own way.
void fillTree(ScratchDirectory& tree, std::size_t seeds) {
  tree.write("plan.fgz", example("plan"));
  tree.write("sub/site.fgz", example("site"));
  tree.write("sub/deeper/PLAN.FGZ", example("plan"));
  tree.write("cut.fgz", cut(example("site"), 300));     // ends before its records: 100
  tree.write("header.fgz", cut(example("plan"), 100));  // ends in the header
  tree.write("a b.fgz", example("plan"));               // figconv takes the first word
  tree.write("sub\\site.fgz", example("plan"));         // a path to sub/site.fgz
  tree.write("case/Plan.fgz", example("plan"));
  tree.write("case/plan.FGZ", example("site"));  // plan finds Plan.fgz
  tree.write("empty.fgz", {});
  tree.write("notes.txt", example("plan"));  // not a figure
  tree.write("large.fgz", largeFigure());
  const std::vector<Bytes> figures = seedFigures(seeds);
  for (std::size_t i = 0; i < figures.size(); ++i) {
    tree.write("seeds/" + std::to_string(i / 10) + "/seed" + std::to_string(i) + ".fgz",
               figures[i]);
  }
}

struct Reference {
  std::string stream;
  int status;
};
std::map<std::string, Reference> referenceOf(const std::string& root, bool asOrdinaryUser = false) {
  std::map<std::string, Reference> reference;
  for (const std::string& figure : figuresBelow(root)) {
    const ProgramResult run = figconvFor(fs::path(root) / figure, asOrdinaryUser);
    reference[figure] = {run.output, run.status};
  }
  return reference;
}

std::string listed(const std::string& path) {
  std::string escaped;
  for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return escaped;
}

// Every figure's output is figconv's own in its folder, and the manifest
// gives figconv's status and the stream's size, except where figconv's
// search reaches another file or none: there the output is the file's own
// stream and the reason says so.
void expectOutputs(const std::string& tree, const std::string& out,
                   const std::map<std::string, Reference>& reference) {
  const auto rows = manifestRows(out);
  for (const auto& [figure, run] : reference) {
    const auto row = rows.find(listed(figure));
    ASSERT_NE(row, rows.end()) << figure;
    const std::string& reason = row->second[3];
    const std::string output = figtest::readFile(outputFor(out, figure));
    if (reason.find("figconv_reads_") != std::string::npos) {
      EXPECT_EQ(output, figtest::ownStream((fs::path(tree) / figure).string())) << figure;
      continue;
    }
    EXPECT_EQ(output, run.stream) << figure;
    EXPECT_EQ(row->second[0], std::to_string(run.status)) << figure;
    EXPECT_EQ(row->second[1], std::to_string(run.stream.size())) << figure;
  }
}

TEST(Batch, EveryOutputIsWhatFigconvWritesInTheFiguresDirectory) {
  ScratchDirectory tree;
  ScratchDirectory out;
  fillTree(tree, 30);
  const std::map<std::string, Reference> reference = referenceOf(tree.path());
  ASSERT_GE(reference.size(), 40u);
  // The tree has what the test means it to have.
  EXPECT_EQ(reference.at("cut.fgz").status, 100);
  const std::string& planStream = reference.at("case/Plan.fgz").stream;  // "plan" finds Plan.fgz
  EXPECT_EQ(reference.at("case/plan.FGZ").stream,
            "#plan.fgz" + planStream.substr(planStream.find('\r')));
  EXPECT_EQ(reference.at("a b.fgz").stream, "");

  for (const char* jobs : {"1", "4"}) {
    const ProgramResult run = figtool({tree.path(), out.path(), "--jobs", jobs, "--force"});
    EXPECT_EQ(run.status, 0) << run.errors;
    expectOutputs(tree.path(), out.path(), reference);
    const auto rows = manifestRows(out.path());
    EXPECT_EQ(rows.size(), reference.size());
    // The names that figconv's search takes in its own way.
    EXPECT_EQ(rows.at("a b.fgz")[3], "figconv_reads_none");
    EXPECT_EQ(rows.at("sub\\\\site.fgz")[3], "figconv_reads_other");
    EXPECT_EQ(rows.at("case/plan.FGZ")[3], "figconv_reads_other");
    EXPECT_EQ(rows.at("case/Plan.fgz")[3], "-");
    EXPECT_EQ(rows.at("sub/deeper/PLAN.FGZ")[3], "-");  // figconv PLAN finds this very file
    // Kinds: a cut file ends with a run-time error, an empty one is damaged.
    EXPECT_EQ(rows.at("cut.fgz")[2], "runtime_error");
    EXPECT_EQ(rows.at("empty.fgz")[2], "damaged");
    EXPECT_EQ(rows.at("empty.fgz")[3], "cut_short");
    EXPECT_EQ(rows.at("plan.fgz")[2], "ok");
  }
  EXPECT_FALSE(fs::exists(out.path() + "/notes.txt"));
  // figconv "a b" reads a.fgz, which is not there; batch converts the file.
  EXPECT_EQ(figtest::readFile(out.path() + "/a b.txt").compare(0, 10, "#a b.fgz\r\n"), 0);
}

TEST(Batch, TheManifestListsPathsInByteOrderWithTheirSpecialBytesEscaped) {
  ScratchDirectory tree;
  ScratchDirectory out;
  for (const char* name : {"a.fgz", "a/b.fgz", "a-c.fgz", "a\\b.fgz", "t\tx.fgz", "n\nx.fgz",
                           "r\rx.fgz", "B.FGZ", "\\t.fgz"}) {
    tree.write(name, example("plan"));
  }
  const std::size_t plain = figconvFor(fs::path(tree.path()) / "a.fgz").output.size();
  // Each stream shows its own name in the "#" line: as long as a.fgz's but
  // for the name.
  const auto line = [plain](const std::string& listed, const std::string& reason,
                            std::size_t nameBytes) {
    return listed + "\t0\t" + std::to_string(plain - 1 + nameBytes) + "\tok\t" + reason;
  };
  const std::vector<std::string> expected = {
      "path\tstatus\tbytes\tkind\treason",
      line("B.FGZ", "-", 1),
      line("\\\\t.fgz", "figconv_reads_other", 2),  // figconv \t looks outside SRC, at /t.fgz
      line("a-c.fgz", "-", 3),
      line("a.fgz", "-", 1),
      line("a/b.fgz", "-", 1),
      line("a\\\\b.fgz", "figconv_reads_other", 3),  // figconv a\b reads a/b.fgz
      line("n\\nx.fgz", "figconv_reads_none", 3),    // figconv takes the first word, n
      line("r\\rx.fgz", "figconv_reads_none", 3),
      line("t\\tx.fgz", "figconv_reads_none", 3),
  };
  const ProgramResult run = figtool({tree.path(), out.path()});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(lines(figtest::readFile(out.path() + "/manifest.tsv")), expected);
  // "a\b" is a path to a/b.fgz for figconv; batch converts the file itself.
  EXPECT_EQ(figtest::readFile(out.path() + "/a\\b.txt"),
            figtest::ownStream(tree.path() + "/a\\b.fgz"));
  EXPECT_EQ(figtest::readFile(out.path() + "/a\\b.txt").compare(0, 8, "#a\\b.fgz"), 0);
}

// The files batch wrote below OUT, less those every run writes anew.
std::map<std::string, Identity> outputsBelow(const std::string& out) {
  std::map<std::string, Identity> files = filesBelow(out);
  files.erase("manifest.tsv");
  files.erase(".figtool-batch.lock");
  return files;
}

TEST(Batch, ASecondRunRewritesOnlyWhatChanged) {
  ScratchDirectory tree;
  ScratchDirectory out;
  fillTree(tree, 10);
  ASSERT_EQ(figtool({tree.path(), out.path()}).status, 0);
  const std::string manifest = figtest::readFile(out.path() + "/manifest.tsv");
  const std::map<std::string, Identity> before = outputsBelow(out.path());

  // Nothing changed: nothing is written but the manifest, which is the same.
  ProgramResult again = figtool({tree.path(), out.path(), "--jobs", "3"});
  EXPECT_EQ(again.status, 0);
  std::map<std::string, Identity> after = outputsBelow(out.path());
  EXPECT_EQ(after, before);
  EXPECT_EQ(figtest::readFile(out.path() + "/manifest.tsv"), manifest);
  const std::size_t figures = lines(manifest).size() - 1;
  EXPECT_NE(again.errors.find(" 0 converted, " + std::to_string(figures) + " up to date"),
            std::string::npos)
      << again.errors;

  // Changed without a change of size: other bytes, or only one nanosecond
  // of modification time; an output damaged in place (bytes appended); a
  // removed output. Those are converted again, the rest not; an output
  // whose stream comes out the same (the figure only touched) stays as it
  // is, and only its folder's state is new.
  const std::string plan = tree.path() + "/plan.fgz";
  Bytes bytes = figtest::readBinary(plan);
  bytes[400] = static_cast<std::uint8_t>(bytes[400] ^ 1);
  struct stat st {};
  ASSERT_EQ(::stat(plan.c_str(), &st), 0);
  tree.write("plan.fgz", bytes);
  const struct timespec same[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, plan.c_str(), same, 0), 0);  // and the same time
  const std::string site = tree.path() + "/sub/site.fgz";
  ASSERT_EQ(::stat(site.c_str(), &st), 0);
  struct timespec later[2] = {st.st_atim, st.st_mtim};
  later[1].tv_nsec = (later[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, site.c_str(), later, 0), 0);
  std::ofstream(out.path() + "/cut.txt", std::ios::app) << "x";
  fs::remove(out.path() + "/header.txt");
  again = figtool({tree.path(), out.path()});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.errors.find(" 4 converted, " + std::to_string(figures - 4) + " up to date"),
            std::string::npos)
      << again.errors;
  after = outputsBelow(out.path());
  const std::set<std::string> redone = {"plan.txt", "cut.txt", "header.txt", ".figtool-batch.state",
                                        "sub/.figtool-batch.state"};
  for (const auto& [file, identity] : before) {
    EXPECT_EQ(after.at(file) == identity, redone.count(file) == 0) << file;
  }
  expectOutputs(tree.path(), out.path(), referenceOf(tree.path()));

  // --force converts everything again, and leaves every output whose bytes
  // come out the same as it is (inode and modification time).
  after = outputsBelow(out.path());
  again = figtool({tree.path(), out.path(), "--force"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.errors.find(" " + std::to_string(figures) + " converted, 0 up to date"),
            std::string::npos)
      << again.errors;
  const std::map<std::string, Identity> forced = outputsBelow(out.path());
  for (const auto& [file, identity] : after) {
    const bool output = file.size() >= 4 && file.compare(file.size() - 4, 4, ".txt") == 0;
    if (output) {
      EXPECT_TRUE(forced.at(file) == identity) << file;
    }
  }
  // A file of the same bytes that batch did not write there (another
  // inode) is replaced, as is an output with a second link.
  const std::string copy = out.path() + "/plan.txt.copy";
  fs::copy_file(out.path() + "/plan.txt", copy);
  fs::rename(copy, out.path() + "/plan.txt");
  fs::create_hard_link(out.path() + "/cut.txt", out.path() + "/cut.link");
  const std::map<std::string, Identity> planted = outputsBelow(out.path());
  again = figtool({tree.path(), out.path(), "--force"});
  EXPECT_EQ(again.status, 0);
  after = outputsBelow(out.path());
  for (const char* file : {"plan.txt", "cut.txt"}) {
    EXPECT_FALSE(after.at(file) == planted.at(file)) << file;
  }
  EXPECT_TRUE(after.at("sub/site.txt") == planted.at("sub/site.txt"));
  expectOutputs(tree.path(), out.path(), referenceOf(tree.path()));
}

TEST(Batch, StandardErrorHoldsOnlyTheSummaryWhenItIsNoTerminal) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("plan.fgz", example("plan"));
  tree.write("sub/cut.fgz", cut(example("plan"), 250));
  tree.write("x y.fgz", example("plan"));
  ProgramResult run = figtool({tree.path(), out.path()});
  EXPECT_EQ(run.status, 0);
  const std::string kinds =
      "; 2 ok, 0 damaged, 1 runtime_error, 0 not_read, 0 skipped\n"
      "figtool batch: figures with problems: sub/cut.fgz; every one in " +
      out.path() + "/manifest.tsv\n";
  EXPECT_EQ(run.errors, "figtool batch: 3 converted, 0 up to date" + kinds);
  run = figtool({tree.path(), out.path()});
  EXPECT_EQ(run.errors, "figtool batch: 0 converted, 3 up to date" + kinds);
  // -q says nothing of what does not raise the status; with --strict the
  // run-time error does.
  run = figtool({tree.path(), out.path(), "-q"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  run = figtool({tree.path(), out.path(), "--strict", "-q"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "figtool batch: sub/cut.fgz: runtime_error (" +
                            manifestRows(out.path()).at("sub/cut.fgz")[3] + "), up to date\n");
}

// Links and a FIFO are notes; an unreadable figure, a clash, run-time
// errors and damaged figures are told by -q and named by the summary in
// that order, each group in path order, at most ten, then how many.
TEST(Batch, QuietTellsTheRowsThatRaiseTheStatusByGroup) {
  ScratchDirectory tree;
  ScratchDirectory outParent;
  const std::string out = outForAnOrdinaryUser(outParent);
  tree.write("a.fgz", example("plan"));
  for (int k = 0; k < 12; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "e%02d.fgz", k);
    tree.write(name, {});  // empty: damaged
  }
  tree.write("c.fgz", example("plan"));
  tree.write("c.FGZ", example("plan"));  // a clash
  tree.write("r.fgz", cut(example("plan"), 250));
  tree.write("target/t.fgz", example("plan"));
  fs::create_symlink("target/t.fgz", tree.path() + "/l.fgz");
  fs::create_directory_symlink("target", tree.path() + "/ld");
  ASSERT_EQ(::mkfifo((tree.path() + "/p.fgz").c_str(), 0644), 0);
  // Only an ordinary user is refused a file.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    tree.write("u.fgz", example("plan"));
    ASSERT_EQ(::chmod((tree.path() + "/u.fgz").c_str(), 0), 0);
  }
  const std::string unread = asRoot ? "figtool batch: u.fgz: not_read (EACCES)\n" : "";

  ProgramResult run = figtool({tree.path(), out, "-q"}, asRoot);
  EXPECT_EQ(run.status, 3);
  const std::string raised = unread + "figtool batch: c.FGZ: skipped (clash)\n";
  EXPECT_EQ(run.errors, raised);

  run = figtool({tree.path(), out, "-q", "--strict"}, asRoot);
  EXPECT_EQ(run.status, 3);
  std::string strict = raised + "figtool batch: r.fgz: runtime_error (" +
                       manifestRows(out).at("r.fgz")[3] + "), up to date\n";
  for (int k = 0; k < 12; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "figtool batch: e%02d.fgz: damaged (cut_short), up to date\n",
                  k);
    strict += line;
  }
  EXPECT_EQ(run.errors, strict);

  run = figtool({tree.path(), out}, asRoot);
  EXPECT_EQ(run.status, 3);
  std::string named = asRoot ? " u.fgz c.FGZ r.fgz" : " c.FGZ r.fgz";
  for (int k = 0; k < (asRoot ? 7 : 8); ++k) named += " e0" + std::to_string(k) + ".fgz";
  const std::string line = "figtool batch: figures with problems:" + named + " ... (" +
                           (asRoot ? "15" : "14") + " in all); every one in " + out +
                           "/manifest.tsv\n";
  EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
  const auto rows = manifestRows(out);
  EXPECT_EQ(rows.at("l.fgz")[3], "link");
  EXPECT_EQ(rows.at("ld/")[3], "link");
  EXPECT_EQ(rows.at("p.fgz")[3], "not_regular_file");
  EXPECT_NE(run.errors.find(", 4 skipped\n"), std::string::npos) << run.errors;
  if (asRoot) ::chmod((tree.path() + "/u.fgz").c_str(), 0644);
}

TEST(Batch, LinksAndSpecialFilesAloneLeaveTheStatusAtZero) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("a.fgz", example("plan"));
  tree.write("target/t.fgz", example("plan"));
  fs::create_symlink("target/t.fgz", tree.path() + "/l.fgz");
  ASSERT_EQ(::mkfifo((tree.path() + "/p.fgz").c_str(), 0644), 0);
  const ProgramResult run = figtool({tree.path(), out.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            "figtool batch: 2 converted, 0 up to date; 2 ok, 0 damaged, 0 runtime_error, "
            "0 not_read, 2 skipped\n");
}

// Names printed for people have their control bytes and backslashes
// escaped; the manifest keeps its own escaping.
TEST(Batch, NamesOnStandardErrorCannotDriveTheTerminal) {
  ScratchDirectory tree;
  ScratchDirectory out;
  const std::string name = "x\x1b]0;t\x07\x1b[2J\\\x95\\.fgz";
  tree.write(name, {});  // damaged, so named by the summary
  const ProgramResult run = figtool({tree.path(), out.path(), "-v"});
  EXPECT_EQ(run.status, 0);
  const std::string shown = "x\\x1B]0;t\\x07\\x1B[2J\\\\\x95\\\\.fgz";
  EXPECT_NE(
      run.errors.find("figtool batch: " + shown + ": damaged (cut_short,figconv_reads_none)\n"),
      std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("figures with problems: " + shown + ";"), std::string::npos)
      << run.errors;
  EXPECT_EQ(run.errors.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.errors.find('\x07'), std::string::npos);
  EXPECT_EQ(manifestRows(out.path()).count("x\x1b]0;t\x07\x1b[2J\\\\\x95\\\\.fgz"), 1u);
}

TEST(Batch, OnATerminalAProgressLineComesBeforeTheSummary) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("plan.fgz", example("plan"));
  tree.write("sub/plan.fgz", example("plan"));
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ProgramOptions options;
  options.program = FIGTOOL_PROGRAM;
  options.arguments = {"batch", tree.path(), out.path()};
  const pid_t pid = figtest::startProgram(options, null, slave);
  ::close(slave);
  ::close(null);
  std::string screen;
  char chunk[512];
  for (;;) {
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got > 0) {
      screen.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO once the program has closed its side
    }
  }
  ::close(master);
  EXPECT_EQ(figtest::waitForProgram(pid), 0);
  EXPECT_EQ(screen.compare(0, 6, "\r0 of "), 0) << screen;
  const std::string summary =
      "figtool batch: 2 converted, 0 up to date; 2 ok, 0 damaged, 0 runtime_error, 0 not_read, "
      "0 skipped\r\n";
  ASSERT_GE(screen.size(), summary.size());
  EXPECT_EQ(screen.substr(screen.size() - summary.size()), summary);
  // The progress line is blanked out before the summary.
  EXPECT_EQ(screen[screen.size() - summary.size() - 1], '\r') << screen;
}

// A tree of many figures, all hard links to one, for runs that last a while.
constexpr int ManyFigures = 3000;
std::string fillWithMany(ScratchDirectory& tree) {
  tree.write("d0/f.fgz", figureOfLines(150));
  for (int i = 1; i < ManyFigures; ++i) {
    fs::create_directory(tree.path() + "/d" + std::to_string(i));
    fs::create_hard_link(tree.path() + "/d0/f.fgz",
                         tree.path() + "/d" + std::to_string(i) + "/f.fgz");
  }
  return figconvFor(tree.path() + "/d0/f.fgz").output;
}

class BatchEnd : public testing::TestWithParam<int> {};

// SIGINT, SIGTERM and SIGHUP all end a run alike: status 130 after the
// manifest of what was done.
TEST_P(BatchEnd, ASignalLeavesOnlyCompleteOutputsAndTheNextRunFinishes) {
  ScratchDirectory tree;
  ScratchDirectory out;
  constexpr int Figures = ManyFigures;
  const std::string expected = fillWithMany(tree);

  ScratchDirectory logs;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int errors =
      ::open((logs.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ProgramOptions options;
  options.program = FIGTOOL_PROGRAM;
  options.arguments = {"batch", tree.path(), out.path(), "--jobs", "2"};
  const pid_t pid = figtest::startProgram(options, null, errors);
  ::close(null);
  ::close(errors);
  // Once the first output is there, the run is well under way. A run that
  // ends (or hangs) before it fails the test rather than stalling it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(out.path() + "/d0/f.txt") && std::chrono::steady_clock::now() < deadline) {
    ::usleep(200);
  }
  if (!fs::exists(out.path() + "/d0/f.txt")) {
    ::kill(pid, SIGKILL);
    figtest::waitForProgram(pid);
    FAIL() << "no output within two minutes";
  }
  ::kill(pid, GetParam());
  EXPECT_EQ(figtest::waitForProgram(pid), 130);
  EXPECT_NE(figtest::readFile(logs.path() + "/stderr").find("(interrupted)"), std::string::npos);

  std::set<std::string> outputs;
  for (const auto& [file, identity] : filesBelow(out.path())) {
    EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".txt") == 0) {
      EXPECT_EQ(figtest::readFile(out.path() + "/" + file), expected) << file;
      outputs.insert(file.substr(0, file.size() - 4) + ".fgz");
    }
  }
  std::set<std::string> listed;
  for (const auto& [path, row] : manifestRows(out.path())) {
    EXPECT_EQ(row, (std::vector<std::string>{"0", std::to_string(expected.size()), "ok", "-"}));
    listed.insert(path);
  }
  EXPECT_EQ(listed, outputs);
  EXPECT_GT(outputs.size(), 0u);
  EXPECT_LT(outputs.size(), static_cast<std::size_t>(Figures));

  // The next run converts the rest and leaves the outputs there alone.
  const std::map<std::string, Identity> before = filesBelow(out.path());
  const ProgramResult rest = figtool({tree.path(), out.path()});
  EXPECT_EQ(rest.status, 0);
  EXPECT_EQ(manifestRows(out.path()).size(), static_cast<std::size_t>(Figures));
  const std::map<std::string, Identity> after = filesBelow(out.path());
  for (const std::string& figure : outputs) {
    const std::string output = figure.substr(0, figure.size() - 4) + ".txt";
    EXPECT_TRUE(after.at(output) == before.at(output)) << output;
  }
  EXPECT_EQ(figtest::readFile(out.path() + "/d2999/f.txt"), expected);
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchEnd, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal) {
                           return std::string(signal.param == SIGINT    ? "SIGINT"
                                              : signal.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

TEST(Batch, ShardsAddUpToTheWholeWithoutOverlap) {
  ScratchDirectory tree;
  fillTree(tree, 30);
  ScratchDirectory whole;
  ASSERT_EQ(figtool({tree.path(), whole.path()}).status, 0);
  std::vector<std::string> wholeManifest = lines(figtest::readFile(whole.path() + "/manifest.tsv"));
  wholeManifest.erase(wholeManifest.begin());  // the header

  std::vector<std::string> joined;
  std::set<std::string> outputs;
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    ScratchDirectory out;
    ASSERT_EQ(figtool({tree.path(), out.path(), "--shard", shard}).status, 0) << shard;
    std::vector<std::string> manifest = lines(figtest::readFile(out.path() + "/manifest.tsv"));
    ASSERT_FALSE(manifest.empty()) << shard;
    EXPECT_EQ(manifest[0], "path\tstatus\tbytes\tkind\treason");
    manifest.erase(manifest.begin());
    EXPECT_FALSE(manifest.empty()) << shard;
    EXPECT_TRUE(std::is_sorted(manifest.begin(), manifest.end())) << shard;
    joined.insert(joined.end(), manifest.begin(), manifest.end());
    for (const auto& [file, identity] : filesBelow(out.path())) {
      if (file == "manifest.tsv" || file.find("/.") != std::string::npos || file[0] == '.')
        continue;
      EXPECT_TRUE(outputs.insert(file).second) << file << " in two shards";
      EXPECT_EQ(figtest::readFile(out.path() + "/" + file),
                figtest::readFile(whole.path() + "/" + file))
          << file;
    }
  }
  std::sort(joined.begin(), joined.end());
  EXPECT_EQ(joined, wholeManifest);
  std::set<std::string> wholeOutputs;
  for (const auto& [file, identity] : filesBelow(whole.path())) {
    if (file != "manifest.tsv" && file.find("/.") == std::string::npos && file[0] != '.') {
      wholeOutputs.insert(file);
    }
  }
  EXPECT_EQ(outputs, wholeOutputs);
}

// A figure that the system will not let batch read is not_read, gets no
// output (an older one stays), and is tried again by the next run; a
// folder that can be listed but not entered likewise. Run as an ordinary
// user, for whom modes count.
TEST(Batch, AnUnreadableFigureIsNotReadAndTriedAgainOnceItCanBeRead) {
  ScratchDirectory tree;
  ScratchDirectory outParent;
  const std::string out = outForAnOrdinaryUser(outParent);
  tree.write("plan.fgz", example("plan"));
  tree.write("closed.fgz", example("plan"));
  tree.write("shut/inside.fgz", example("site"));
  tree.write("sub/cut.FGZ", cut(example("site"), 420));
  tree.write("old.fgz", example("site"));
  ASSERT_EQ(figtool({tree.path(), out}, true).status, 0);
  const std::string oldOutput = figtest::readFile(out + "/old.txt");
  ASSERT_EQ(::chmod((tree.path() + "/closed.fgz").c_str(), 0), 0);
  ASSERT_EQ(::chmod((tree.path() + "/old.fgz").c_str(), 0), 0);
  ASSERT_EQ(::chmod((tree.path() + "/shut").c_str(), 0444), 0);  // listed, not entered
  fs::remove(out + "/closed.txt");

  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ProgramResult run = figtool({tree.path(), out}, true);
    EXPECT_EQ(run.status, 3) << run.errors;
    const auto rows = manifestRows(out);
    EXPECT_EQ(rows.at("closed.fgz"), (std::vector<std::string>{"-", "-", "not_read", "EACCES"}));
    EXPECT_EQ(rows.at("old.fgz"), (std::vector<std::string>{"-", "-", "not_read", "EACCES"}));
    EXPECT_EQ(rows.at("shut/inside.fgz")[2], "not_read");
    EXPECT_EQ(rows.at("sub/cut.FGZ")[2], "runtime_error");
    EXPECT_EQ(rows.at("plan.fgz")[2], "ok");
    EXPECT_FALSE(fs::exists(out + "/closed.txt"));
    EXPECT_EQ(figtest::readFile(out + "/old.txt"), oldOutput);
    EXPECT_NE(run.errors.find("figures with problems: closed.fgz old.fgz shut/inside.fgz "),
              std::string::npos)
        << run.errors;
    // Still unreadable: still not_read, never up to date.
    EXPECT_EQ(figtool({tree.path(), out}, true).status, 3);
    EXPECT_EQ(manifestRows(out).at("closed.fgz")[2], "not_read");
    // A dry run says why it would convert them.
    run = figtool({tree.path(), out, "--dry-run"}, true);
    EXPECT_NE(run.output.find("failed_before\tclosed.fgz\n"), std::string::npos) << run.output;
  }
  ASSERT_EQ(::chmod((tree.path() + "/closed.fgz").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((tree.path() + "/old.fgz").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((tree.path() + "/shut").c_str(), 0755), 0);
  const ProgramResult run = figtool({tree.path(), out}, true);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::map<std::string, Reference> reference = referenceOf(tree.path(), true);
  expectOutputs(tree.path(), out, reference);
  EXPECT_EQ(manifestRows(out).at("closed.fgz")[2], "ok");
}

// A folder below SRC that cannot be listed: a row of its own, status 3, the
// rest converted; nothing below it is taken for gone.
TEST(Batch, AFolderThatCannotBeListedGivesStatus3) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  ScratchDirectory tree;
  ScratchDirectory outParent;
  const std::string out = outForAnOrdinaryUser(outParent);
  tree.write("a.fgz", example("plan"));
  tree.write("closed/b.fgz", example("plan"));
  ASSERT_EQ(figtool({tree.path(), out}, true).status, 0);
  ASSERT_EQ(::chmod((tree.path() + "/closed").c_str(), 0), 0);
  const ProgramResult run = figtool({tree.path(), out, "--delete"}, true);
  ::chmod((tree.path() + "/closed").c_str(), 0755);
  EXPECT_EQ(run.status, 3) << run.errors;
  const auto rows = manifestRows(out);
  EXPECT_EQ(rows.at("closed/"), (std::vector<std::string>{"-", "-", "not_read", "EACCES"}));
  EXPECT_EQ(rows.at("a.fgz")[2], "ok");
  EXPECT_TRUE(fs::exists(out + "/closed/b.txt"));
}

TEST(Batch, AnOutputFolderThatIsNoFolderFailsOnlyTheFiguresBelowIt) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("a/plan.fgz", example("plan"));
  tree.write("a/site.fgz", example("site"));
  tree.write("z/plan.fgz", example("plan"));
  tree.write("z/deeper/plan.fgz", example("plan"));
  const std::map<std::string, Reference> reference = referenceOf(tree.path());
  ASSERT_EQ(figtool({tree.path(), out.path()}).status, 0);

  fs::remove_all(out.path() + "/z");
  std::ofstream(out.path() + "/z") << "a file where the folder goes";
  ProgramResult run = figtool({tree.path(), out.path(), "--force", "--jobs", "1"});
  EXPECT_EQ(run.status, 3);
  const auto rows = manifestRows(out.path());
  EXPECT_EQ(rows.at("z/plan.fgz"),
            (std::vector<std::string>{"-", "-", "skipped", "output_not_folder"}));
  EXPECT_EQ(rows.at("z/deeper/plan.fgz")[3], "output_not_folder");
  EXPECT_EQ(rows.at("a/plan.fgz")[2], "ok");
  EXPECT_EQ(figtest::readFile(out.path() + "/z"), "a file where the folder goes");
  EXPECT_EQ(figtest::readFile(out.path() + "/a/plan.txt"), reference.at("a/plan.fgz").stream);
  EXPECT_EQ(figtest::readFile(out.path() + "/a/site.txt"), reference.at("a/site.fgz").stream);
  for (const auto& [file, identity] : filesBelow(out.path())) {
    EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
  }
}

TEST(Batch, AFullDiskStopsTheRunWithExitStatus4) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("a/plan.fgz", example("plan"));
  tree.write("b/big.fgz", figureOfLines(200));  // more than the limit
  tree.write("c/plan.fgz", example("plan"));
  const ProgramResult run = figtool({tree.path(), out.path(), "--jobs", "1"}, false, 4096);
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.errors.find("figtool batch: cannot write " + out.path() + "/b/big.txt: "),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(figtest::readFile(out.path() + "/a/plan.txt"),
            figconvFor(fs::path(tree.path()) / "a/plan.fgz").output);
  EXPECT_FALSE(fs::exists(out.path() + "/b/big.txt"));
  for (const auto& [file, identity] : filesBelow(out.path())) {
    EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
  }
}

// The output, then its state: a figure rewritten so that its stream keeps
// its size, a run whose write of it fails (the file-size limit: EFBIG,
// status 4), and the next run writes the new stream.
TEST(Batch, AnOutputThatCouldNotBeWrittenIsWrittenByTheNextRun) {
  ScratchDirectory tree;
  ScratchDirectory out;
  const auto lines = [](const char* y1) {
    std::string description = "countline \"100,0,0,0,\"\n";
    for (int i = 0; i < 100; ++i) {
      description += "line x1=" + std::to_string(i) + " y1=" + y1 + " x2=2 y2=3 lc=1\n";
    }
    return figtest::buildFigure(description);
  };
  tree.write("big.fgz", lines("1"));
  ASSERT_EQ(figtool({tree.path(), out.path()}).status, 0);
  const std::string figure = tree.path() + "/big.fgz";
  const std::string before = figtest::readFile(out.path() + "/big.txt");
  tree.write("big.fgz", lines("4"));
  const std::string stream = figconvFor(figure).output;
  ASSERT_EQ(stream.size(), before.size());
  ASSERT_NE(stream, before);
  ASSERT_GT(stream.size(), 1024u);

  const ProgramResult limited = figtool({tree.path(), out.path()}, false, 1024);
  EXPECT_EQ(limited.status, 4);
  EXPECT_NE(limited.errors.find("figtool batch: cannot write " + out.path() + "/big.txt: "),
            std::string::npos)
      << limited.errors;
  EXPECT_EQ(figtest::readFile(out.path() + "/big.txt"), before);
  const ProgramResult again = figtool({tree.path(), out.path()});
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(figtest::readFile(out.path() + "/big.txt"), stream);
}

TEST(Batch, AnOutputDirectoryWithoutWritePermissionStopsTheRun) {
  ScratchDirectory tree;
  ScratchDirectory outParent;
  const std::string out = outForAnOrdinaryUser(outParent);
  tree.write("plan.fgz", example("plan"));
  tree.write("sub/plan.fgz", example("plan"));
  ASSERT_EQ(figtool({tree.path(), out}, true).status, 0);
  const std::string before = figtest::readFile(out + "/sub/plan.txt");
  ASSERT_EQ(::chmod((out + "/sub").c_str(), 0555), 0);

  const ProgramResult run = figtool({tree.path(), out, "--force"}, true);
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.errors.find("figtool batch: cannot write " + out + "/sub/plan.txt: "),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(figtest::readFile(out + "/sub/plan.txt"), before);

  ASSERT_EQ(::chmod(out.c_str(), 0555), 0);
  const ProgramResult none = figtool({tree.path(), out, "--force"}, true);
  EXPECT_EQ(none.status, 4);
  EXPECT_NE(none.errors.find("figtool batch: cannot write " + out + "/manifest.tsv: "),
            std::string::npos)
      << none.errors;
}

TEST(Batch, MistakesInTheArgumentsEndWithStatus2) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("plan.fgz", example("plan"));
  const std::vector<std::vector<std::string>> mistakes = {
      {tree.path(), out.path() + "/o", "--shard", "0/3"},
      {tree.path(), out.path() + "/o", "--shard", "4/3"},
      {tree.path(), out.path() + "/o", "--shard", "3"},
      {tree.path(), out.path() + "/o", "--jobs", "-1"},
      {tree.path(), out.path() + "/o", "--jobs", "many"},
      {tree.path()},
      {tree.path() + "/plan.fgz", out.path() + "/o"},
      {tree.path() + "/missing", out.path() + "/o"},
  };
  for (const auto& arguments : mistakes) {
    const ProgramResult run = figtool(arguments);
    EXPECT_EQ(run.status, 2) << arguments.back();
    EXPECT_EQ(run.errors.compare(0, 15, "figtool batch: "), 0) << run.errors;
    EXPECT_FALSE(fs::exists(out.path() + "/o")) << arguments.back();
  }
  EXPECT_NE(figtool({tree.path() + "/missing", out.path() + "/o"}).errors.find("does not exist"),
            std::string::npos);
  EXPECT_NE(
      figtool({tree.path() + "/plan.fgz", out.path() + "/o"}).errors.find("is not a directory"),
      std::string::npos);
}

// A value that a check refuses is told in figtool's words; --help ends
// with the statuses and the manual page.
TEST(Batch, BadValuesAreToldInFigtoolsWordsAndHelpEndsWithTheStatuses) {
  ScratchDirectory tree;
  ScratchDirectory out;
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"-j", "abc"}, "--jobs wants a number from 0 to 1024, not abc"},
      {{"-j", "1025"}, "--jobs wants a number from 0 to 1024, not 1025"},
      {{"--jobs", "99999999999"}, "--jobs wants a number from 0 to 1024, not 99999999999"},
      {{"--shard", "4/3"}, "--shard wants K/N with 1 <= K <= N <= 1000000, not 4/3"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(tree.path());
    arguments.push_back(out.path() + "/o");
    const ProgramResult run = figtool(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors,
              "figtool batch: " + c.message + "\nfigtool batch: see figtool batch --help\n");
  }
  for (const char* subcommand : {"batch", "info"}) {
    ProgramOptions options;
    options.program = FIGTOOL_PROGRAM;
    options.arguments = {subcommand, "--help"};
    const ProgramResult help = figtest::runToFile(options);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("\nExit status: 0 "), std::string::npos) << help.output;
    const std::string end = "\nSee figtool(1).\n";
    ASSERT_GE(help.output.size(), end.size());
    EXPECT_EQ(help.output.substr(help.output.size() - end.size()), end) << help.output;
    EXPECT_EQ(help.output.find("UINT"), std::string::npos) << help.output;
  }
}

// The summary names ten figures at most, and says how many there are only
// when there are more than it names.
TEST(Batch, TheSummarySaysHowManyOnlyWhenItNamesFewerThanThereAre) {
  for (const int problems : {9, 10, 11}) {
    ScratchDirectory tree;
    ScratchDirectory out;
    for (int k = 0; k < problems; ++k) tree.write("e" + std::to_string(10 + k) + ".fgz", {});
    const ProgramResult run = figtool({tree.path(), out.path()});
    EXPECT_EQ(run.status, 0);
    std::string named;
    for (int k = 0; k < std::min(problems, 10); ++k)
      named += " e" + std::to_string(10 + k) + ".fgz";
    const std::string more = problems > 10 ? " ... (" + std::to_string(problems) + " in all)" : "";
    EXPECT_NE(run.errors.find("figures with problems:" + named + more + "; every one in "),
              std::string::npos)
        << problems << ": " << run.errors;
    EXPECT_EQ(run.errors.find("in all") != std::string::npos, problems > 10) << run.errors;
  }
}

}  // namespace
