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
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "figure_builder.hpp"

namespace {

namespace fs = std::filesystem;
using figtest::ProgramOptions;
using figtest::ProgramResult;
using figtest::ScratchDirectory;
using Bytes = std::vector<std::uint8_t>;

Bytes example(const std::string& name) {
  return figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/" + name + ".fgz");
}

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

ProgramResult figtool(std::vector<std::string> arguments, bool asOrdinaryUser = false) {
  ProgramOptions options;
  options.program = FIGTOOL_PROGRAM;
  options.arguments = std::move(arguments);
  options.arguments.insert(options.arguments.begin(), "batch");
  options.asUnprivilegedUser = asOrdinaryUser;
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

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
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

// The manifest that a run over these figures writes: their lines in byte
// order of the paths (of the bytes to escape these hold only backslashes).
std::string manifestOf(const std::map<std::string, Reference>& reference) {
  std::string manifest;
  for (const auto& [figure, run] : reference) {  // std::map: byte order
    for (char c : figure) manifest += c == '\\' ? std::string("\\\\") : std::string(1, c);
    manifest += "\t" + std::to_string(run.status) + "\t" + std::to_string(run.stream.size()) + "\n";
  }
  return manifest;
}

void expectOutputs(const std::string& out, const std::map<std::string, Reference>& reference) {
  for (const auto& [figure, run] : reference) {
    EXPECT_EQ(figtest::readFile(outputFor(out, figure)), run.stream) << figure;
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
    expectOutputs(out.path(), reference);
    EXPECT_EQ(figtest::readFile(out.path() + "/manifest.tsv"), manifestOf(reference)) << jobs;
  }
  EXPECT_FALSE(fs::exists(out.path() + "/notes.txt"));
}

TEST(Batch, TheManifestListsPathsInByteOrderWithTheirSpecialBytesEscaped) {
  ScratchDirectory tree;
  ScratchDirectory out;
  for (const char* name : {"a.fgz", "a/b.fgz", "a-c.fgz", "a\\b.fgz", "t\tx.fgz", "n\nx.fgz",
                           "r\rx.fgz", "B.FGZ", "\\t.fgz"}) {
    tree.write(name, example("plan"));
  }
  const auto line = [&tree](const std::string& figure, const std::string& listed) {
    const ProgramResult run = figconvFor(fs::path(tree.path()) / figure);
    return listed + "\t" + std::to_string(run.status) + "\t" + std::to_string(run.output.size());
  };
  const std::vector<std::string> expected = {
      line("B.FGZ", "B.FGZ"),        line("\\t.fgz", "\\\\t.fgz"),  line("a-c.fgz", "a-c.fgz"),
      line("a.fgz", "a.fgz"),        line("a/b.fgz", "a/b.fgz"),    line("a\\b.fgz", "a\\\\b.fgz"),
      line("n\nx.fgz", "n\\nx.fgz"), line("r\rx.fgz", "r\\rx.fgz"), line("t\tx.fgz", "t\\tx.fgz"),
  };
  const ProgramResult run = figtool({tree.path(), out.path()});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(lines(figtest::readFile(out.path() + "/manifest.tsv")), expected);
  // "a\b" is a path to a/b.fgz for figconv, so its stream names it as typed.
  EXPECT_EQ(figtest::readFile(out.path() + "/a\\b.txt"),
            figconvFor(fs::path(tree.path()) / "a\\b.fgz").output);
  EXPECT_NE(figtest::readFile(out.path() + "/a\\b.txt"), "");
}

TEST(Batch, ASecondRunRewritesOnlyWhatChanged) {
  ScratchDirectory tree;
  ScratchDirectory out;
  fillTree(tree, 10);
  ASSERT_EQ(figtool({tree.path(), out.path()}).status, 0);
  const std::string manifest = figtest::readFile(out.path() + "/manifest.tsv");
  std::map<std::string, Identity> before = filesBelow(out.path());
  before.erase("manifest.tsv");

  // Nothing changed: nothing is written but the manifest, which is the same.
  ProgramResult again = figtool({tree.path(), out.path(), "--jobs", "3"});
  EXPECT_EQ(again.status, 0);
  std::map<std::string, Identity> after = filesBelow(out.path());
  after.erase("manifest.tsv");
  EXPECT_EQ(after, before);
  EXPECT_EQ(figtest::readFile(out.path() + "/manifest.tsv"), manifest);
  const std::size_t figures = lines(manifest).size();
  EXPECT_NE(again.errors.find(" 0 converted, " + std::to_string(figures) + " up to date"),
            std::string::npos)
      << again.errors;

  // A changed figure and a removed output are converted again, the rest not.
  tree.write("plan.fgz", example("site"));
  fs::remove(out.path() + "/sub/site.txt");
  again = figtool({tree.path(), out.path()});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.errors.find(" 2 converted, " + std::to_string(figures - 2) + " up to date"),
            std::string::npos)
      << again.errors;
  after = filesBelow(out.path());
  for (const auto& [file, identity] : before) {
    const bool redone = file == "plan.txt" || file == ".plan.fgz.state" || file == "sub/site.txt" ||
                        file == "sub/.site.fgz.state";
    EXPECT_EQ(after.at(file) == identity, !redone) << file;
  }
  expectOutputs(out.path(), referenceOf(tree.path()));

  // --force converts everything again.
  again = figtool({tree.path(), out.path(), "--force"});
  EXPECT_EQ(again.status, 0);
  const std::map<std::string, Identity> forced = filesBelow(out.path());
  for (const auto& [file, identity] : after) {
    if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".txt") == 0 &&
        file != "manifest.tsv") {
      EXPECT_FALSE(forced.at(file) == identity) << file;
    }
  }
}

TEST(Batch, StandardErrorHoldsOnlyTheSummaryWhenItIsNoTerminal) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("plan.fgz", example("plan"));
  tree.write("sub/cut.fgz", cut(example("plan"), 250));
  tree.write("x y.fgz", example("plan"));
  ProgramResult run = figtool({tree.path(), out.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            "figtool batch: 3 converted, 0 up to date, 1 ended with a run-time error, "
            "1 could not be read\n");
  run = figtool({tree.path(), out.path()});
  EXPECT_EQ(run.errors,
            "figtool batch: 0 converted, 3 up to date, 1 ended with a run-time error, "
            "1 could not be read\n");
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
      "figtool batch: 2 converted, 0 up to date, 0 ended with a run-time error, "
      "0 could not be read\r\n";
  ASSERT_GE(screen.size(), summary.size());
  EXPECT_EQ(screen.substr(screen.size() - summary.size()), summary);
  // The progress line is blanked out before the summary.
  EXPECT_EQ(screen[screen.size() - summary.size() - 1], '\r') << screen;
}

TEST(Batch, AnInterruptLeavesOnlyCompleteOutputsAndTheNextRunFinishes) {
  ScratchDirectory tree;
  ScratchDirectory out;
  constexpr int Figures = 3000;
  tree.write("d0/f.fgz", figureOfLines(150));
  for (int i = 1; i < Figures; ++i) {
    fs::create_directory(tree.path() + "/d" + std::to_string(i));
    fs::create_hard_link(tree.path() + "/d0/f.fgz",
                         tree.path() + "/d" + std::to_string(i) + "/f.fgz");
  }
  const std::string expected = figconvFor(tree.path() + "/d0/f.fgz").output;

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
  // Once the first output is there, the run is well under way.
  while (!fs::exists(out.path() + "/d0/f.txt")) ::usleep(200);
  ::kill(pid, SIGINT);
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
  for (const std::string& line : lines(figtest::readFile(out.path() + "/manifest.tsv"))) {
    EXPECT_EQ(line.substr(line.find('\t')), "\t0\t" + std::to_string(expected.size()));
    listed.insert(line.substr(0, line.find('\t')));
  }
  EXPECT_EQ(listed, outputs);
  EXPECT_GT(outputs.size(), 0u);
  EXPECT_LT(outputs.size(), static_cast<std::size_t>(Figures));

  // The next run converts the rest and leaves the outputs there alone.
  const std::map<std::string, Identity> before = filesBelow(out.path());
  const ProgramResult rest = figtool({tree.path(), out.path()});
  EXPECT_EQ(rest.status, 0);
  EXPECT_EQ(lines(figtest::readFile(out.path() + "/manifest.tsv")).size(),
            static_cast<std::size_t>(Figures));
  const std::map<std::string, Identity> after = filesBelow(out.path());
  for (const std::string& figure : outputs) {
    const std::string output = figure.substr(0, figure.size() - 4) + ".txt";
    EXPECT_TRUE(after.at(output) == before.at(output)) << output;
  }
  EXPECT_EQ(figtest::readFile(out.path() + "/d2999/f.txt"), expected);
}

TEST(Batch, ShardsAddUpToTheWholeWithoutOverlap) {
  ScratchDirectory tree;
  fillTree(tree, 30);
  ScratchDirectory whole;
  ASSERT_EQ(figtool({tree.path(), whole.path()}).status, 0);
  const std::vector<std::string> wholeManifest =
      lines(figtest::readFile(whole.path() + "/manifest.tsv"));

  std::vector<std::string> joined;
  std::set<std::string> outputs;
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    ScratchDirectory out;
    ASSERT_EQ(figtool({tree.path(), out.path(), "--shard", shard}).status, 0) << shard;
    const std::vector<std::string> manifest =
        lines(figtest::readFile(out.path() + "/manifest.tsv"));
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

TEST(Batch, AnUnreadableFigureIsListedAsFigconvEndsOnIt) {
  ScratchDirectory tree;
  ScratchDirectory outParent;
  const std::string out = outParent.path() + "/out";
  fs::create_directory(out);
  ASSERT_EQ(::chmod(out.c_str(), 0777), 0);  // the ordinary user writes there
  tree.write("plan.fgz", example("plan"));
  tree.write("closed.fgz", example("plan"));
  tree.write("sub/cut.FGZ", cut(example("site"), 420));
  ASSERT_EQ(::chmod((tree.path() + "/closed.fgz").c_str(), 0), 0);
  const std::map<std::string, Reference> reference = referenceOf(tree.path(), true);
  EXPECT_EQ(reference.at("closed.fgz").stream, "");
  EXPECT_EQ(reference.at("sub/cut.FGZ").status, 100);

  const ProgramResult run = figtool({tree.path(), out}, true);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            "figtool batch: 3 converted, 0 up to date, 1 ended with a run-time error, "
            "1 could not be read\n");
  EXPECT_EQ(figtest::readFile(out + "/manifest.tsv"), manifestOf(reference));
  expectOutputs(out, reference);
}

TEST(Batch, AnOutputThatCannotBeWrittenStopsTheRunAndKeepsWhatIsInPlace) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("a/plan.fgz", example("plan"));
  tree.write("a/site.fgz", example("site"));
  tree.write("z/plan.fgz", example("plan"));
  const std::map<std::string, Reference> reference = referenceOf(tree.path());
  ASSERT_EQ(figtool({tree.path(), out.path()}).status, 0);

  // An output directory that cannot be made.
  fs::remove_all(out.path() + "/z");
  std::ofstream(out.path() + "/z") << "a file where the directory goes";
  ProgramResult run = figtool({tree.path(), out.path(), "--force", "--jobs", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("figtool batch: cannot make directory " + out.path() + "/z: "),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(figtest::readFile(out.path() + "/a/plan.txt"), reference.at("a/plan.fgz").stream);
  EXPECT_EQ(figtest::readFile(out.path() + "/a/site.txt"), reference.at("a/site.fgz").stream);
  for (const auto& [file, identity] : filesBelow(out.path())) {
    EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
  }
}

TEST(Batch, AFullDiskStopsTheRunWithExitStatus1) {
  ScratchDirectory tree;
  ScratchDirectory out;
  tree.write("a/plan.fgz", example("plan"));
  tree.write("b/big.fgz", figureOfLines(200));  // more than the limit
  tree.write("c/plan.fgz", example("plan"));
  ProgramOptions options;
  options.program = FIGTOOL_PROGRAM;
  options.arguments = {"batch", tree.path(), out.path(), "--jobs", "1"};
  options.fileSizeLimit = 4096;
  options.standardError = figtest::ErrorDestination::pipe;
  const ProgramResult run = figtest::runToFile(options);
  EXPECT_EQ(run.status, 1);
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

TEST(Batch, AnOutputDirectoryWithoutWritePermissionStopsTheRun) {
  ScratchDirectory tree;
  ScratchDirectory outParent;
  const std::string out = outParent.path() + "/out";
  fs::create_directory(out);
  ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
  tree.write("plan.fgz", example("plan"));
  tree.write("sub/plan.fgz", example("plan"));
  ASSERT_EQ(figtool({tree.path(), out}, true).status, 0);
  const std::string before = figtest::readFile(out + "/sub/plan.txt");
  ASSERT_EQ(::chmod((out + "/sub").c_str(), 0555), 0);

  const ProgramResult run = figtool({tree.path(), out, "--force"}, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("figtool batch: cannot write " + out + "/sub/plan.txt: "),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(figtest::readFile(out + "/sub/plan.txt"), before);

  ASSERT_EQ(::chmod(out.c_str(), 0555), 0);
  const ProgramResult none = figtool({tree.path(), out, "--force"}, true);
  EXPECT_EQ(none.status, 1);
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
    EXPECT_NE(run.errors, "") << arguments.back();
    EXPECT_FALSE(fs::exists(out.path() + "/o")) << arguments.back();
  }
}

}  // namespace
