// figtool info as users run it: the built program on files, names, many
// arguments and whole trees, its reports set against what the built figconv
// does with the same figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch_support.hpp"
#include "e2e/run_program.hpp"
#include "figure_builder.hpp"
#include "hint_line.hpp"
#include "seed_figures.hpp"

namespace {

namespace fs = std::filesystem;
using figtest::ProgramOptions;
using figtest::ProgramResult;
using figtest::ScratchDirectory;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Two lines and a text: a figure that converts without a run-time error.
const char* const planFigure = figtest::HintFigure;

// The figure is taken by value, so the caller's own bytes stay whole and one test can write both
// the full figure and a cut of it. A size beyond the end would not cut but append zero bytes.
Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Callers pass only what follows the subcommand, since "info" is put in front here. Tests that
// also set the standard input or the user, or that pass their own output descriptor, build their
// ProgramOptions themselves.
ProgramResult figtool(const std::string& directory, std::vector<std::string> arguments,
                      figtest::ErrorDestination errors = figtest::ErrorDestination::pipe) {
  ProgramOptions options{directory, std::move(arguments)};
  options.arguments.insert(options.arguments.begin(), "info");
  options.program = FIGTOOL_PROGRAM;
  options.standardError = errors;
  return figtest::runToPipe(options);
}

// Each line must be a complete JSON value: parse throws on anything else, an empty line included,
// so stray text in the output fails the test. No output gives an empty vector, hence the size
// checks before a caller indexes the result.
std::vector<json> jsonLines(const std::string& output) {
  std::vector<json> objects;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) objects.push_back(json::parse(line));
  return objects;
}

// A set drops order and repeats, and comparing it whole also shows that no further kind was named.
// It needs a figure's report: the summary object has no "problems" member, and [] on a const json
// must not be given a missing key.
std::set<std::string> problemKinds(const json& report) {
  std::set<std::string> kinds;
  for (const json& problem : report["problems"]) kinds.insert(problem["kind"].get<std::string>());
  return kinds;
}

// What a new user tries, and what each now gives.
TEST(InfoProgram, AFilePathIsReadAsThatFile) {
  ScratchDirectory dir;
  dir.write("tree/proj00/sheet0/f0140.fgz", figtest::buildFigure(planFigure));
  const ProgramResult run = figtool(dir.path(), {"--json", "tree/proj00/sheet0/f0140.fgz"});
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<json> reports = jsonLines(run.output);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["reading"], "file");
  EXPECT_EQ(reports[0]["kind"], "ok");
  EXPECT_EQ(reports[0]["path"], "tree/proj00/sheet0/f0140.fgz");
  EXPECT_EQ(reports[0]["name"], "f0140.fgz");
  // A file read as itself goes through no search, so the list is there but empty.
  EXPECT_EQ(reports[0]["candidates"], json::array());
  // The stream is that of figconv f0140 in the file's folder.
  const ProgramResult figconv = figtest::runToFile({dir.path() + "/tree/proj00/sheet0", {"f0140"}});
  // figtool writes a report and not the stream, so its byte count is held against the length of
  // what figconv really puts out.
  EXPECT_EQ(reports[0]["stream_bytes"], figconv.output.size());
  EXPECT_EQ(reports[0]["status"], figconv.status);
}

TEST(InfoProgram, ManyArgumentsGiveOneReportEachInOrder) {
  ScratchDirectory dir;
  dir.write("a.fgz", figtest::buildFigure(planFigure));
  dir.write("b.fgz", cut(figtest::buildFigure(planFigure), 430));
  // "a.fgz" and "a" end at the same file by two routes: the first exists as a path and is read
  // directly, the second is searched for as a name. The two reports therefore share their path and
  // differ in "reading".
  const ProgramResult run = figtool(dir.path(), {"--json", "b.fgz", "a.fgz", "a", "missing"});
  const std::vector<json> reports = jsonLines(run.output);
  ASSERT_EQ(reports.size(), 4u) << run.output;
  EXPECT_EQ(reports[0]["path"], "b.fgz");
  EXPECT_EQ(reports[0]["kind"], "runtime_error");
  EXPECT_EQ(reports[1]["path"], "a.fgz");
  EXPECT_EQ(reports[1]["reading"], "file");
  EXPECT_EQ(reports[2]["reading"], "name");
  EXPECT_EQ(reports[2]["path"], "a.fgz");
  EXPECT_EQ(reports[3]["kind"], "not_read");
  // The highest status over all of them: some figure not found.
  EXPECT_EQ(run.status, 3);

  // The text form: the reports in the same order, an empty line between them.
  const ProgramResult text = figtool(dir.path(), {"b.fgz", "a.fgz"});
  // Without the missing name the highest status left is 1, from the cut b.fgz.
  EXPECT_EQ(text.status, 1);
  // The first line end closes the last line of b's report, the second is the empty line, and a's
  // heading must follow at once.
  const std::size_t between = text.output.find("\n\na.fgz: read as a file");
  EXPECT_NE(between, std::string::npos) << text.output;
  // rfind with position 0 can match only at the very start, so this also shows that nothing is
  // printed before the first report.
  EXPECT_EQ(text.output.rfind("b.fgz: read as a file", 0), 0u) << text.output;
}

// One figure gives 0 for ok, 1 for damaged or runtime_error and 3 for not_read, and a run gives
// the highest of its figures. So "missing" with "empty.fgz" is 3 although the last report, the one
// whose kind is checked, is only damaged.
TEST(InfoProgram, StatusesFollowTheKinds) {
  ScratchDirectory dir;
  const Bytes plan = figtest::buildFigure(planFigure);
  dir.write("ok.fgz", plan);
  dir.write("empty.fgz", {});
  dir.write("short.fgz", cut(plan, 100));
  dir.write("made-up.fgz", figtest::buildFigure("countline \"2A0,0,1,\"\npoint x=1 y=2\n"));
  dir.write("cut.fgz", cut(plan, 256));
  const struct {
    std::vector<std::string> arguments;
    std::string kind;  // of the last argument
    int status;
  } cases[] = {
      {{"ok.fgz"}, "ok", 0},
      {{"empty.fgz"}, "damaged", 1},
      {{"short.fgz"}, "damaged", 1},
      {{"made-up.fgz"}, "damaged", 1},
      {{"cut.fgz"}, "runtime_error", 1},
      {{"missing"}, "not_read", 3},
      {{"ok.fgz", "cut.fgz", "ok"}, "ok", 1},
      {{"missing", "empty.fgz"}, "damaged", 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--json");
    const ProgramResult run = figtool(dir.path(), arguments);
    const std::vector<json> reports = jsonLines(run.output);
    // One report for each argument is what makes reports.back() the report of the last argument.
    ASSERT_EQ(reports.size(), c.arguments.size()) << c.arguments.back();
    EXPECT_EQ(reports.back()["kind"], c.kind) << c.arguments.back();
    EXPECT_EQ(run.status, c.status) << c.arguments.back();
  }
  // What each damaged figure gets from figconv: status 0.
  for (const char* stem : {"empty", "short", "made-up"}) {
    // Such damage does not show in figconv's own status, which is why figtool's status 1 for these
    // three cannot be inferred from a figconv run.
    EXPECT_EQ(figtest::runToFile({dir.path(), {stem}}).status, 0) << stem;
  }
  // A job count that is no number gives 2, a status that none of the kinds above leads to.
  EXPECT_EQ(figtool(dir.path(), {"--jobs", "x", "ok"}).status, 2);
}

TEST(InfoProgram, ACutInTheHeaderSaysWhereItEnds) {
  ScratchDirectory dir;
  dir.write("c.fgz", cut(figtest::buildFigure(planFigure), 256));
  const std::vector<json> reports = jsonLines(figtool(dir.path(), {"--json", "c"}).output);
  ASSERT_EQ(reports.size(), 1u);
  const json& report = reports[0];
  EXPECT_EQ(report["count_line"], "2,0,0,1,");
  // The count line survives the cut, so the counts still come from it: the leading 2 of "2,0,0,1,"
  // is the number of lines, whether or not their data is there.
  EXPECT_EQ(report["counts"]["lines"], 2);
  // This is the status figconv ends with for the figure, not figtool's own, which is 1 for a
  // runtime_error.
  EXPECT_EQ(report["status"], 100);
  // The cut has to be the first problem listed, as the message checked next is taken from the same
  // index.
  ASSERT_EQ(report["problems"][0]["kind"], "cut_short");
  const std::string message = report["problems"][0]["message"];
  EXPECT_NE(message.find("in the header, after the count line"), std::string::npos) << message;
  EXPECT_EQ(message.find("read as 0"), std::string::npos) << message;
  // figconv's own hint says the same.
  ProgramOptions options{dir.path(), {"c"}};
  // The hint is looked for with standard error on a terminal, unlike the piped runs of figtool
  // above.
  options.standardError = figtest::ErrorDestination::terminal;
  EXPECT_NE(figtest::runToFile(options).errors.find("in the header, after the count line"),
            std::string::npos);
}

TEST(InfoProgram, ANameEndingInFgzInCapitalsGetsTheAdvice) {
  ScratchDirectory dir;
  // No such file: the name is figconv's, and the advice is its hint's.
  std::vector<json> reports = jsonLines(figtool(dir.path(), {"--json", "UPPER.FGZ"}).output);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["reading"], "name");
  // Both kinds are expected together: the doubled extension explains why the search for
  // UPPER.FGZ.fgz came to nothing.
  EXPECT_EQ(problemKinds(reports[0]), (std::set<std::string>{"double_extension", "not_found"}));
  EXPECT_NE(reports[0]["hint"].get<std::string>().find("type: figconv UPPER"), std::string::npos);
  EXPECT_NE(reports[0]["problems"][0]["message"].get<std::string>().find(
                "ends in .FGZ, so figconv looks for UPPER.FGZ.fgz; type: figconv UPPER"),
            std::string::npos)
      << reports[0]["problems"][0]["message"];
  // With the file there, it is read as that file.
  dir.write("UPPER.FGZ", figtest::buildFigure(planFigure));
  // The same argument now names an existing file, which takes precedence over the search, so the
  // advice no longer applies.
  reports = jsonLines(figtool(dir.path(), {"--json", "UPPER.FGZ"}).output);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["reading"], "file");
  EXPECT_EQ(reports[0]["kind"], "ok");
  // "name" carries the extension in lower case even though the file on disk is UPPER.FGZ.
  EXPECT_EQ(reports[0]["name"], "UPPER.fgz");
}

TEST(InfoProgram, IgnoredWordsAreNamedAndTheHintSaysSo) {
  ScratchDirectory dir;
  dir.write("has.fgz", figtest::buildFigure(planFigure));
  // "has space" is a single argument holding two words. The search uses "has" alone and finds
  // has.fgz.
  const std::vector<json> reports = jsonLines(figtool(dir.path(), {"--json", "has space"}).output);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["reading"], "name");
  EXPECT_EQ(reports[0]["path"], "has.fgz");
  EXPECT_EQ(problemKinds(reports[0]), (std::set<std::string>{"more_words"}));
  // An ignored word is listed as a problem but leaves the kind at ok, so the problems list may be
  // non-empty for a figure that converts.
  EXPECT_EQ(reports[0]["kind"], "ok");
  EXPECT_NE(reports[0]["hint"].get<std::string>().find("only the first word counts"),
            std::string::npos);
}

// figconv --help prints the usage only when no figure of that name is
// found; one that is found but cannot be opened is not converted either.
TEST(InfoProgram, HelpWithAFigureOfThatNameThatCannotBeOpened) {
  ScratchDirectory dir;
  // A FIFO exists under the searched name without being a regular file. A plain blocking open of
  // it for reading would wait for a writer, so a program that opened it carelessly would hang
  // here.
  ASSERT_EQ(::mkfifo((dir.path() + "/--help.fgz").c_str(), 0644), 0);
  ProgramOptions options{dir.path(), {"--help"}};
  options.standardError = figtest::ErrorDestination::terminal;
  const ProgramResult figconv = figtest::runToPipe(options);
  // The figure was found, so no usage is printed; the run still ends with 0 and writes no stream.
  EXPECT_EQ(figconv.status, 0);
  EXPECT_EQ(figconv.output, "");
  EXPECT_NE(figconv.errors.find("cannot open --help.fgz: not a regular file"), std::string::npos)
      << figconv.errors;

  // "--" ends the options, so that --help is taken as a figure's name and not as a request for
  // help.
  const ProgramResult info = figtool(dir.path(), {"--json", "--", "--help"});
  const std::vector<json> reports = jsonLines(info.output);
  ASSERT_EQ(reports.size(), 1u) << info.errors;
  EXPECT_EQ(reports[0]["path"], "--help.fgz");
  EXPECT_EQ(problemKinds(reports[0]), (std::set<std::string>{"not_regular_file"}));
  EXPECT_EQ(reports[0]["kind"], "not_read");
  EXPECT_EQ(reports[0]["stream_bytes"], 0);
  EXPECT_EQ(info.status, 3);
  // A FIFO is no regular file, so its path is a name for figconv's search
  // (which finds no --help.fgz.fgz); nothing blocks on it.
  const ProgramResult path = figtool(dir.path(), {"--json", "./--help.fgz"});
  // at(0) throws when no report came, where [0] on an empty vector would be undefined.
  const json byPath = jsonLines(path.output).at(0);
  EXPECT_EQ(byPath["reading"], "name");
  EXPECT_EQ(problemKinds(byPath), (std::set<std::string>{"double_extension", "not_found"}));
  EXPECT_EQ(path.status, 3);
}

// "-" is standard input, always, shown as "-"; a file named "-" is "./-".
TEST(InfoProgram, ADashIsStandardInput) {
  ScratchDirectory dir;
  const std::vector<std::uint8_t> plan = figtest::buildFigure(planFigure);
  // The two inputs are made to differ in kind: the file named "-" ends in a run-time error and
  // -.fgz converts. If "-" were read from the folder, or "./-" from standard input, the kinds
  // below would not match.
  dir.write("-", figtest::buildFigure("countline \"0,0,0,2,\"\ntext\ntext offset=10\n"));
  dir.write("-.fgz", plan);
  // Built by hand because the figtool helper above has no way to set the standard input.
  ProgramOptions options{dir.path(), {"info", "--json", "-", "./-"}};
  options.program = FIGTOOL_PROGRAM;
  options.standardError = figtest::ErrorDestination::pipe;
  options.standardInput = dir.path() + "/-.fgz";
  const ProgramResult run = figtest::runToPipe(options);
  const std::vector<json> reports = jsonLines(run.output);
  ASSERT_EQ(reports.size(), 2u) << run.errors;
  EXPECT_EQ(reports[0]["path"], "-");
  EXPECT_EQ(reports[0]["name"], "-.fgz");
  EXPECT_EQ(reports[0]["reading"], "file");
  EXPECT_EQ(reports[0]["file_size"], plan.size());
  EXPECT_EQ(reports[0]["kind"], "ok");
  EXPECT_EQ(reports[1]["path"], "./-");
  EXPECT_EQ(reports[1]["kind"], "runtime_error");
  // Standard input gives 0 and "./-" gives 1; the higher one is the status of the run.
  EXPECT_EQ(run.status, 1);
  // The stream is the one figconv writes for those bytes shown as -.fgz.
  const ProgramResult figconv = figtest::runToPipe(ProgramOptions{dir.path(), {"-"}});
  // figconv takes "-" as an ordinary name and so finds -.fgz, the file that was fed to figtool as
  // standard input.
  EXPECT_EQ(reports[0]["stream_bytes"], figconv.output.size());
  EXPECT_EQ(reports[0]["status"], figconv.status);
}

TEST(InfoProgram, AFolderWithoutRecursiveIsANameWithANote) {
  ScratchDirectory dir;
  dir.write("tree/a.fgz", figtest::buildFigure(planFigure));
  const ProgramResult run = figtool(dir.path(), {"--json", "tree"});
  const std::vector<json> reports = jsonLines(run.output);
  // One report, for the name itself: without -r the figure inside the folder is not visited.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(problemKinds(reports[0]), (std::set<std::string>{"directory", "not_found"}));
  EXPECT_EQ(run.status, 3);
}

// -r: every figure below a folder, in path order, links left out; the
// summary last.
TEST(InfoProgram, RecursiveWalksFoldersInPathOrderWithoutFollowingLinks) {
  ScratchDirectory dir;
  const Bytes plan = figtest::buildFigure(planFigure);
  dir.write("tree/b/x.fgz", plan);
  dir.write("tree/a/Y.FGZ", plan);
  dir.write("tree/a.fgz", cut(plan, 430));
  dir.write("tree/notes.txt", plan);
  dir.write("outside/secret.fgz", plan);
  // One link leads to a file and the next to a folder, as a walk could follow either. Each target
  // is relative to the folder that holds the link, and following one would add secret.fgz to the
  // paths below.
  ASSERT_EQ(::symlink("../../outside/secret.fgz", (dir.path() + "/tree/b/link.fgz").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", (dir.path() + "/tree/c").c_str()), 0);
  dir.write("single.fgz", plan);
  // One job and three must give the same output: the order of the reports may not depend on which
  // job ends first.
  for (const char* jobs : {"1", "3"}) {
    // "tree" is given twice, the second time with a slash. Its figures are reported again, not
    // merged, and their paths carry a single slash both times.
    const ProgramResult run = figtool(
        dir.path(), {"-r", "--json", "--summary", "--jobs", jobs, "tree", "single.fgz", "tree/"});
    const std::vector<json> reports = jsonLines(run.output);
    std::vector<std::string> paths;
    for (const json& report : reports) {
      // The summary object has no path and is left out of the list here; it is checked on its own
      // below.
      if (report.contains("path")) paths.push_back(report["path"]);
    }
    // "a.fgz" before "a/": the batch's order of listed paths.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"tree/a.fgz", "tree/a/Y.FGZ", "tree/b/x.fgz", "single.fgz",
                                        "tree/a.fgz", "tree/a/Y.FGZ", "tree/b/x.fgz"}))
        << jobs;
    // Seven reports and the summary: three figures for each of the two mentions of tree, and
    // single.fgz. The cut a.fgz is met twice, which gives 2 runtime_error and 5 ok.
    ASSERT_EQ(reports.size(), 8u);
    EXPECT_EQ(reports.back(), json({{"summary",
                                     {{"figures", 7},
                                      {"ok", 5},
                                      {"damaged", 0},
                                      {"runtime_error", 2},
                                      {"not_read", 0},
                                      {"skipped", 0}}}}));
    EXPECT_EQ(run.status, 1);
  }
  const ProgramResult text = figtool(dir.path(), {"-r", "--summary", "tree"});
  EXPECT_NE(text.output.find("\n\nsummary: 3 figures: 2 ok, 0 damaged, 1 runtime_error, "
                             "0 not_read, 0 skipped\n"),
            std::string::npos)
      << text.output;
}

TEST(InfoProgram, AFolderThatCannotBeListedIsNamedAndGivesStatus3) {
  // Run as an ordinary user, for whom a folder of mode 000 is closed.
  ScratchDirectory dir;
  dir.write("tree/a.fgz", figtest::buildFigure(planFigure));
  dir.write("tree/closed/b.fgz", figtest::buildFigure(planFigure));
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir.path() + "/tree").c_str(), 0755);
  ::chmod((dir.path() + "/tree/a.fgz").c_str(), 0644);
  ::chmod((dir.path() + "/tree/closed").c_str(), 0);
  ProgramOptions options{dir.path(), {"info", "-r", "--json", "tree"}};
  options.program = FIGTOOL_PROGRAM;
  options.asUnprivilegedUser = true;
  options.standardError = figtest::ErrorDestination::pipe;
  // The folder is opened again straight after the run, before any assertion, because a failing
  // ASSERT returns at once and would leave it closed.
  const ProgramResult run = figtest::runToPipe(options);
  ::chmod((dir.path() + "/tree/closed").c_str(), 0755);
  const std::vector<json> reports = jsonLines(run.output);
  // The walk goes on past the closed folder: a.fgz is still reported, and only the status and the
  // error text tell of the rest.
  ASSERT_EQ(reports.size(), 1u) << run.errors;
  EXPECT_EQ(reports[0]["kind"], "ok");
  EXPECT_NE(run.errors.find("figtool info: cannot list tree/closed"), std::string::npos)
      << run.errors;
  EXPECT_EQ(run.status, 3);
}

TEST(InfoProgram, RecursiveReadsFilesBelowPathsLongerThanTheSystemTakes) {
  ScratchDirectory dir;
  dir.makeDirectory("tree");
  // Each name is 200 bytes, within the usual limit of 255 for one name. It is the whole path, 25
  // times 201 bytes, that passes Linux's limit of 4096, so no single call could open the file by
  // its full path.
  const std::string part(200, 'd');
  int folder = ::open((dir.path() + "/tree").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (int i = 0; i < 25; ++i) {  // some 5,000 bytes, made by descriptor
    ASSERT_EQ(::mkdirat(folder, part.c_str(), 0755), 0);
    // The new folder is opened relative to its parent before the parent is closed, so one
    // descriptor moves down the tree and the path handed to the system stays short.
    const int below = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    ASSERT_GE(below, 0);
    folder = below;
  }
  const Bytes plan = figtest::buildFigure(planFigure);
  const int file = ::openat(folder, "deep.fgz", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ::close(folder);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, plan.data(), plan.size()), static_cast<ssize_t>(plan.size()));
  ::close(file);
  const ProgramResult run = figtool(dir.path(), {"-r", "--json", "tree"});
  const std::vector<json> reports = jsonLines(run.output);
  ASSERT_EQ(reports.size(), 1u) << run.errors;
  EXPECT_EQ(reports[0]["kind"], "ok") << reports[0].dump();
  EXPECT_EQ(reports[0]["file_size"], plan.size());
  EXPECT_EQ(run.status, 0);
}

TEST(InfoProgram, RecursiveNeverReportsOnAFileOutsideTheTreeWhileAFolderIsSwappedForALink) {
  // tree/a's figures are whole; secret's, of the same names, are cut short.
  ScratchDirectory dir;
  const Bytes plan = figtest::buildFigure(planFigure);
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i) + ".fgz";
    dir.write("tree/a/" + name, plan);
    dir.write("secret/" + name, cut(plan, 430));
  }
  const std::string a = dir.path() + "/tree/a";
  const std::string away = dir.path() + "/tree/away";
  // Shared between the two threads, so it has to be atomic: the loop below stops early once the
  // main thread sets it.
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // The bound ends the thread even if done is never seen. In each round the name tree/a is in
    // turn the real folder, absent, a link to secret, absent, and the folder again.
    for (int round = 0; round < 20000 && !done; ++round) {
      if (::rename(a.c_str(), away.c_str()) != 0) continue;
      ::symlink("../secret", a.c_str());
      ::unlink(a.c_str());
      ::rename(away.c_str(), a.c_str());
    }
  });
  int outside = 0;
  // No ASSERT may stand between here and the join: it would return while the thread is still
  // joinable, and destroying such a std::thread ends the program.
  for (int run = 0; run < 5; ++run) {
    const ProgramResult result = figtool(dir.path(), {"-r", "--json", "--jobs", "4", "tree"});
    for (const json& report : jsonLines(result.output)) {
      // The size tells the two trees apart: 430 bytes for a file in secret, the full figure for
      // one in tree/a. A report without the member counts as outside too, as 0 is not the size of
      // the plan.
      if (report.value("file_size", 0) != static_cast<int>(plan.size())) ++outside;
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
}

TEST(InfoProgram, ReportsThatCannotBeWrittenGiveStatus4) {
  ScratchDirectory dir;
  dir.write("a.fgz", figtest::buildFigure(planFigure));
  // Every write to /dev/full fails with "no space left", which stands in for a full disk without
  // filling one.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ProgramOptions options{dir.path(), {"info", "--json", "a.fgz"}};
  options.program = FIGTOOL_PROGRAM;
  // The program is started directly, since its output must go to this descriptor and not to a pipe
  // or a file. The figure itself is whole, so the 4 comes from the failed writing alone.
  const int status = figtest::waitForProgram(figtest::startProgram(options, full));
  ::close(full);
  EXPECT_EQ(status, 4);
}

// Whether figconv STEM, started in the figure's folder, reads this very
// file: not with a byte 0x00-0x20 or a backslash in the stem, nor when the
// name as written is another file or a case variant that comes first in
// byte order is found before it.
bool figconvReaches(const fs::path& figure) {
  const std::string file = figure.filename().string();
  // Takes off the last four characters whatever their case, so the name must end in the extension,
  // as those in the tree below do.
  const std::string stem = file.substr(0, file.size() - 4);
  if (std::any_of(stem.begin(), stem.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == '\\'; })) {
    return false;
  }
  // figconv adds the extension in lower case, so PLAN.FGZ is reached only by way of the search for
  // PLAN.fgz.
  const std::string wanted = stem + ".fgz";
  if (file == wanted) return true;
  const auto lower = [](std::string text) {
    // tolower is undefined for negative values, which a byte from 0x80 up would be where char is
    // signed; hence the cast first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // The lowest name in byte order among the case variants. For case/plan.FGZ the variants are
  // Plan.fgz and plan.FGZ; "P" (0x50) sorts before "p" (0x70), so Plan.fgz is found and plan.FGZ
  // is not reached.
  std::string first;
  for (const auto& entry : fs::directory_iterator(figure.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name == wanted) return false;
    if (lower(name) == lower(wanted) && (first.empty() || name < first)) first = name;
  }
  return first == file;
}

// The seed tree: the samples, fixtures and seeds in folders, with names
// that figconv takes in its own way. Each shard runs figconv on its part of
// the figures, so that the test runner can run them side by side (under
// valgrind each program run takes a second).
constexpr int TreeShards = 8;

// The parameter is the number of the shard, from 0 to TreeShards - 1.
class InfoTreeAgreement : public ::testing::TestWithParam<int> {};

TEST_P(InfoTreeAgreement, RecursiveAgreesWithFigconvInEachFolderAndWithBatch) {
  ScratchDirectory tree;
  const Bytes plan = figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/plan.fgz");
  const Bytes site = figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/site.fgz");
  tree.write("plan.fgz", plan);
  tree.write("sub/site.fgz", site);
  tree.write("sub/deeper/PLAN.FGZ", plan);
  tree.write("cut.fgz", cut(site, 300));
  tree.write("header.fgz", cut(plan, 100));
  tree.write("a b.fgz", plan);
  tree.write("sub\\site.fgz", plan);
  tree.write("case/Plan.fgz", plan);
  tree.write("case/plan.FGZ", site);
  tree.write("empty.fgz", {});
  std::size_t index = 0;
  for (const Bytes& figure : figtest::seedFigures()) {
    // Twenty seeds to a folder: seed 37 is written as seeds/1/seed37.fgz.
    tree.write("seeds/" + std::to_string(index / 20) + "/seed" + std::to_string(index) + ".fgz",
               figure);
    ++index;
  }

  const ProgramResult run = figtool(tree.path(), {"-r", "--json", "."});
  ASSERT_EQ(run.errors, "");
  std::map<std::string, json> reports;
  for (const json& report : jsonLines(run.output)) {
    reports[report["path"].get<std::string>().substr(2)] = report;  // less "./"
  }
  // A walk that found next to nothing must not pass just because there was little to compare.
  ASSERT_GT(reports.size(), 50u);

  // The output folder lies outside the tree, so what batch writes does not turn up among the
  // figures listed further down.
  ScratchDirectory out;
  ProgramOptions batchOptions{tree.path(), {"batch", tree.path(), out.path()}};
  batchOptions.program = FIGTOOL_PROGRAM;
  ASSERT_EQ(figtest::runToFile(batchOptions).status, 0);
  // The manifest's rows (status, bytes, kind, reason) by the path as it is.
  std::map<std::string, std::vector<std::string>> manifest;
  for (const auto& [listed, row] : figtest::manifestRows(out.path())) {
    std::string path;
    // Undoes the doubling of backslashes: the first of a pair is copied and the second skipped, so
    // that the key equals the path in the reports and on disk.
    for (std::size_t i = 0; i < listed.size(); ++i) {
      path += listed[i];
      if (listed[i] == '\\') ++i;  // "\\" stands for one backslash
    }
    manifest[path] = row;
  }

  // Listed from the disk independently of figtool. Being a set it is sorted, so every shard
  // numbers the figures alike although each builds its own tree.
  std::set<std::string> figures;
  for (const auto& entry : fs::recursive_directory_iterator(tree.path())) {
    if (entry.is_regular_file()) figures.insert(fs::relative(entry.path(), tree.path()).string());
  }
  std::size_t unreachable = 0;
  int reachable = 0;
  for (const std::string& relative : figures) {
    SCOPED_TRACE(relative);
    ASSERT_EQ(reports.count(relative), 1u);
    const json& report = reports[relative];
    EXPECT_EQ(report["reading"], "file");
    const fs::path figure = fs::path(tree.path()) / relative;
    if (!figconvReaches(figure)) {
      ++unreachable;
      continue;
    }
    // Only reachable figures are counted, and the count goes up in every shard whether or not the
    // figure is its own. Shard 3 thus takes numbers 3, 11, 19 and so on, and the eight together
    // take each once.
    if (reachable++ % TreeShards != GetParam()) continue;
    const std::string file = figure.filename().string();
    const ProgramResult figconv =
        figtest::runToFile({figure.parent_path().string(), {file.substr(0, file.size() - 4)}});
    EXPECT_EQ(report["status"], figconv.status);
    EXPECT_EQ(report["stream_bytes"], figconv.output.size());
    // Holds in both directions: a damaged figure has to end with 0 in figconv, and only a run-time
    // error may give another status.
    EXPECT_EQ(report["kind"] == "runtime_error", figconv.status != 0);
    ASSERT_EQ(manifest.count(relative), 1u);
    // The manifest's fields are text, so the numbers are compared as dump() writes them.
    EXPECT_EQ(report["status"].dump(), manifest[relative][0]);
    EXPECT_EQ(report["stream_bytes"].dump(), manifest[relative][1]);
    EXPECT_EQ(report["kind"], manifest[relative][2]);
  }
  // Every figure was found among the reports above, so equal sizes mean that no report is left
  // over for something that is not a figure in the tree.
  EXPECT_EQ(reports.size(), figures.size());
  EXPECT_EQ(unreachable, 3u);  // a b, sub\site, case/plan.FGZ
}

// Range leaves out its end, which gives 0 to 7, named Shard0 to Shard7.
INSTANTIATE_TEST_SUITE_P(Shards, InfoTreeAgreement, ::testing::Range(0, TreeShards),
                         [](const ::testing::TestParamInfo<int>& shard) {
                           return "Shard" + std::to_string(shard.param);
                         });

}  // namespace
