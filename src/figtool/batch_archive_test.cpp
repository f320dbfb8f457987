// figtool batch over an archive: the built program on LHA, ZIP and tar
// archives made by the tests, its outputs and manifest set against those of
// the same figures in a folder, and the rows of the members it does not
// convert.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "archive_trees.hpp"
#include "e2e/batch_support.hpp"
#include "e2e/run_program.hpp"
#include "figure_builder.hpp"
#include "hint_line.hpp"

namespace {

namespace fs = std::filesystem;
using figtest::LhaMember;
using figtest::ProgramResult;
using figtest::ScratchDirectory;
using figtest::ZipMember;
using Bytes = std::vector<std::uint8_t>;

// Runs figtool in the given directory, so the tests can name SRC and OUT by relative paths.
ProgramResult batch(const std::string& directory, std::vector<std::string> arguments) {
  return figtest::figtoolIn(directory, "batch", std::move(arguments));
}

bool has(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

#ifdef FIGCONV_HAS_ARCHIVES

// The archive members take their content as a string, while the figure builder gives bytes.
std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The files of OUT that do not depend on where the figures were read from:
// the outputs and the manifest (the states record the archive's stamps).
std::map<std::string, std::string> outputsBelow(const std::string& out) {
  std::map<std::string, std::string> files = figtest::comparableFilesBelow(out);
  for (auto at = files.begin(); at != files.end();) {
    // Compares the file name alone, so a state file is dropped in whichever folder it lies. erase
    // returns the next position, and only a kept entry is stepped over, so the iterator stays
    // valid.
    at = fs::path(at->first).filename() == ".figtool-batch.state" ? files.erase(at) : ++at;
  }
  return files;
}

// The rows of the manifest as "path kind reason".
std::vector<std::string> rowsOf(const std::string& out) {
  // A row without a reason has "-" in that column, as in "a.fgz ok -". The order is kept as
  // manifestRows gives it and is part of what the tests compare; capitals sort before small
  // letters, so "a.FGZ" comes before "a.fgz".
  std::vector<std::string> rows;
  for (const auto& [path, row] : figtest::manifestRows(out)) {
    rows.push_back(path + " " + row[2] + " " + row[3]);
  }
  return rows;
}

// The parameter is the file name of an archive in the scratch directory. The test creates none
// itself, so writeSeedTree must have written one under each name listed in the instantiation.
class BatchArchive : public testing::TestWithParam<const char*> {};

// Converts the same figures once from the folder and once from the archive, and compares the two
// OUTs file by file.
TEST_P(BatchArchive, GivesTheOutputsAndRowsOfTheSameFiguresInAFolder) {
  // Not in path order: the manifest is in path order all the same.
  ScratchDirectory dir;
  const std::size_t n = figtest::writeSeedTree(dir, true);
  const ProgramResult folder = batch(dir.path(), {"-j", "4", "tree", "out-tree"});
  // The folder run must list all n figures first; otherwise two equally incomplete OUTs would
  // compare as equal.
  ASSERT_EQ(figtest::manifestRows(dir.path() + "/out-tree").size(), n) << folder.errors;
  const ProgramResult run = batch(dir.path(), {"-j", "4", GetParam(), "out"});
  // Compared with the folder's status and not with 0, so the test holds whatever status the seed
  // tree's figures lead to.
  EXPECT_EQ(run.status, folder.status) << run.errors;
  EXPECT_EQ(outputsBelow(dir.path() + "/out"), outputsBelow(dir.path() + "/out-tree"));
}

INSTANTIATE_TEST_SUITE_P(Formats, BatchArchive, testing::Values("a.zip", "a.lzh", "a.tar.gz"),
                         [](const testing::TestParamInfo<const char*>& archive) {
                           std::string name = archive.param;
                           // Test names in GoogleTest may not contain dots, so "a.tar.gz" becomes
                           // "atargz".
                           name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
                           return name;
                         });

// Three runs into the same OUT: the first fills it, the second sees a changed archive, and the
// third adds --delete.
TEST(BatchArchives, AChangedArchiveConvertsWhatChangedAndDeleteRemovesWhatIsGone) {
  ScratchDirectory dir;
  const std::string hint = text(figtest::buildFigure(figtest::HintFigure));
  const std::string other =
      text(figtest::buildFigure("countline \"1,0,0,0,\"\nline x1=1 y1=2 x2=3 y2=4 lc=1\n"));
  dir.write("a.zip", figtest::buildZip({ZipMember("a.fgz", hint), ZipMember("d/b.fgz", hint),
                                        ZipMember("c.fgz", hint)}));
  ASSERT_EQ(batch(dir.path(), {"a.zip", "out"}).status, 0);
  const std::string before = figtest::readFile(dir.path() + "/out/d/b.txt");
  // The archive made again: a.fgz as it was (its size and time), d/b.fgz
  // changed, c.fgz gone.
  dir.write("a.zip", figtest::buildZip({ZipMember("a.fgz", hint), ZipMember("d/b.fgz", other)}));
  const ProgramResult changed = batch(dir.path(), {"a.zip", "out"});
  EXPECT_EQ(changed.status, 0);
  // d/b.fgz is converted again and a.fgz is kept as up to date, although the archive file itself
  // is new.
  EXPECT_TRUE(has(changed.errors, "1 converted, 1 up to date")) << changed.errors;
  EXPECT_TRUE(has(changed.errors, "1 outputs of figures no longer in SRC (--delete"))
      << changed.errors;
  EXPECT_NE(figtest::readFile(dir.path() + "/out/d/b.txt"), before);
  // Without --delete the output of the vanished member is counted but stays.
  EXPECT_TRUE(fs::exists(dir.path() + "/out/c.txt"));

  const ProgramResult pruned = batch(dir.path(), {"--delete", "a.zip", "out"});
  EXPECT_EQ(pruned.status, 0);
  // c.fgz was already gone in the run before, yet its output is still known as one to remove, and
  // the unchanged members are not converted again.
  EXPECT_TRUE(has(pruned.errors, "0 converted, 2 up to date")) << pruned.errors;
  EXPECT_TRUE(has(pruned.errors, "1 outputs of figures no longer in SRC removed")) << pruned.errors;
  EXPECT_FALSE(fs::exists(dir.path() + "/out/c.txt"));
  EXPECT_EQ(rowsOf(dir.path() + "/out"), (std::vector<std::string>{"a.fgz ok -", "d/b.fgz ok -"}));
}

TEST(BatchArchives, MembersThatAreNotConvertedAreRowsAndNothingIsWrittenOutsideOut) {
  ScratchDirectory dir;
  // Lies in the scratch directory as a file because the Python script below opens it to add it to
  // the tar archive.
  dir.write("figure", figtest::buildFigure(figtest::HintFigure));
  const std::string hint = text(figtest::readBinary(dir.path() + "/figure"));
  // Written with Python's tarfile, which lets the script set member names and types freely.
  // first.fgz is added twice, and the later member must win. h.fgz is a hard link to it and is
  // still expected as a skipped link.
  dir.write("a.tar",
            figtest::pythonArchive("import tarfile,sys,io\n"
                                   "t=tarfile.open(sys.argv[1],'w',format=tarfile.GNU_FORMAT)\n"
                                   "def add(n,k=tarfile.REGTYPE,d=b'',**f):\n"
                                   "  i=tarfile.TarInfo(n); i.type=k; i.size=len(d)\n"
                                   "  for a,v in f.items(): setattr(i,a,v)\n"
                                   "  t.addfile(i,io.BytesIO(d))\n"
                                   "add('first.fgz',d=b'replaced by the member of the same path')\n"
                                   "add('../up.fgz',d=b'x')\n"
                                   "add('/abs.fgz',d=b'x')\n"
                                   "add('a//b.fgz',d=b'x')\n"
                                   "add('C:drive.fgz',d=b'x')\n"
                                   "add('l.fgz',tarfile.SYMTYPE,linkname='../../x.fgz')\n"
                                   "add('h.fgz',tarfile.LNKTYPE,linkname='first.fgz')\n"
                                   "add('c.fgz',tarfile.CHRTYPE,devmajor=1,devminor=3)\n"
                                   "add('first.fgz',d=open('" +
                                   dir.path() +
                                   "/figure','rb').read())\n"
                                   "t.close()\n"));
  // Names whose outputs would clash as the files of a folder clash.
  dir.write("clash.zip",
            figtest::buildZip({ZipMember("a.FGZ", hint), ZipMember("a.fgz", hint),
                               ZipMember("x.fgz", hint), ZipMember("x.txt/y.fgz", hint),
                               ZipMember("manifest.tsv/m.fgz", hint)}));
  // The two unreadable members stand between good ones, so the row of after.fgz shows that reading
  // goes on past them.
  ZipMember crc("crc.fgz", hint);
  crc.wrongCrc = true;
  ZipMember secret("secret.fgz", hint);
  secret.encrypted = true;
  dir.write("damaged.zip", figtest::buildZip({ZipMember("before.fgz", hint), crc, secret,
                                              ZipMember("after.fgz", hint)}));
  // In clash.zip, a.FGZ and a.fgz would both become a.txt, and only a.fgz is converted. x.fgz
  // would need a file x.txt where x.txt/y.fgz needs a folder, and the folder wins.
  // manifest.tsv/m.fgz would need a folder in the place of batch's own manifest.
  const struct {
    const char* archive;
    int status;  // links and devices are notes, as in a folder; the rest raise it to 3
    std::vector<std::string> rows;
  } cases[] = {
      {"a.tar",
       3,
       {"../up.fgz skipped dot_component", "/abs.fgz skipped absolute_path",
        "C:drive.fgz skipped drive_path", "a//b.fgz skipped empty_component",
        "c.fgz skipped not_regular_file", "first.fgz ok -", "h.fgz skipped link",
        "l.fgz skipped link"}},
      {"clash.zip",
       3,
       {"a.FGZ skipped clash", "a.fgz ok -", "manifest.tsv/m.fgz skipped clash",
        "x.fgz skipped clash", "x.txt/y.fgz ok -"}},
      {"damaged.zip",
       3,
       {"after.fgz ok -", "before.fgz ok -", "crc.fgz not_read damaged_data",
        "secret.fgz not_read encrypted"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.archive);
    // An OUT for each archive, such as "out-a.tar", keeps the cases from seeing each other's
    // states and outputs.
    const std::string out = std::string("out-") + each.archive;
    const ProgramResult run = batch(dir.path(), {each.archive, out});
    EXPECT_EQ(run.status, each.status) << run.errors;
    EXPECT_EQ(rowsOf(dir.path() + "/" + out), each.rows);
  }
  // The expected stream comes from a file that is also called first.fgz, because the stream's "#"
  // line carries the figure's name.
  ScratchDirectory alone;
  alone.write("first.fgz", figtest::readBinary(dir.path() + "/figure"));
  EXPECT_EQ(figtest::readFile(dir.path() + "/out-a.tar/first.txt"),
            figtest::ownStream(alone.path() + "/first.fgz"));
  // Nothing beside the archives and their OUTs, and in OUT only the
  // outputs of what was converted, with batch's own files.
  std::vector<std::string> written;
  // Walks the whole scratch directory and not just the OUTs: the output of ../up.fgz would land
  // beside out-a.tar, as up.txt.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string path = fs::relative(entry.path(), dir.path()).string();
    if (!has(path, ".figtool-batch") && !has(path, "manifest.tsv")) written.push_back(path);
  }
  // The directory iterator promises no order, so the paths are sorted before they are compared.
  // Folders are in the list as well.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{
                         "a.tar", "clash.zip", "damaged.zip", "figure", "out-a.tar",
                         "out-a.tar/first.txt", "out-clash.zip", "out-clash.zip/a.txt",
                         "out-clash.zip/x.txt", "out-clash.zip/x.txt/y.txt", "out-damaged.zip",
                         "out-damaged.zip/after.txt", "out-damaged.zip/before.txt"}));
}

// The first run writes the outputs of all three members; the second reads the shortened archive
// with --delete.
TEST(BatchArchives, AnArchiveThatEndsEarlyKeepsTheOutputsOfWhatIsLeft) {
  ScratchDirectory dir;
  const std::string hint = text(figtest::buildFigure(figtest::HintFigure));
  const Bytes lha = figtest::buildLha(
      {LhaMember("before.fgz", hint), LhaMember("after.fgz", hint), LhaMember("cut.fgz", hint)});
  dir.write("a.lzh", lha);
  ASSERT_EQ(batch(dir.path(), {"a.lzh", "out"}).status, 0);
  // The cut must be shorter than the last member's data, or it would reach that member's header
  // and cut.fgz could not be listed by name.
  dir.write("a.lzh", Bytes(lha.begin(), lha.end() - 100));  // into the last member's data
  const ProgramResult run = batch(dir.path(), {"--delete", "a.lzh", "out"});
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_EQ(rowsOf(dir.path() + "/out"),
            (std::vector<std::string>{"after.fgz ok -", "before.fgz ok -",
                                      "cut.fgz not_read archive_ends_early"}));
  // A member that could not be read in full is not one that is gone, so --delete leaves its
  // earlier output in place.
  EXPECT_TRUE(fs::exists(dir.path() + "/out/cut.txt"));
}

// Kills a run at some point after its first output and checks that a plain second run completes
// OUT with whole files only.
TEST(BatchArchives, AKilledRunOverAnArchiveIsFinishedByTheNextOne) {
  ScratchDirectory dir;
  std::string description = "countline \"100,0,0,0,\"\n";
  for (int i = 0; i < 100; ++i) {
    description += "line x1=" + std::to_string(i) + " y1=1 x2=2 y2=3 lc=1\n";
  }
  const std::string figure = text(figtest::buildFigure(description));
  constexpr int Members = 300;
  std::vector<ZipMember> members;
  for (int i = 0; i < Members; ++i) {
    // Spreads the members over 20 folders while the file names stay unique: i = 45 gives
    // d5/f45.fgz, and i = 0 gives the d0/f0.fgz that the loop below waits for.
    members.emplace_back("d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".fgz", figure);
  }
  dir.write("a.zip", figtest::buildZip(members));
  ScratchDirectory alone;
  alone.write("f.fgz", Bytes(figure.begin(), figure.end()));
  // One stream serves for all members, since they hold the same figure and differ only in the name
  // on the "#" line.
  const std::string expected = figtest::ownStream(alone.path() + "/f.fgz");

  figtest::ProgramOptions options{dir.path(), {"batch", "-j", "2", "a.zip", "out"}};
  options.program = FIGTOOL_PROGRAM;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Returns while the program is still running, so the test has to wait for the process itself.
  const pid_t pid = figtest::startProgram(options, null, null);
  ::close(null);
  // Once the first output is there, the run is well under way (unless it
  // ended before: then the next run has nothing left to finish).
  bool ended = false;
  while (!ended && !fs::exists(dir.path() + "/out/d0/f0.txt")) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the program runs and its pid once it has ended. In the
    // latter case the process is already collected, so it must be neither killed nor waited for
    // again.
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) ::usleep(200);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    // Waits until the killed process is really gone, so that the next run does not share OUT with
    // it.
    figtest::waitForProgram(pid);
  }

  const ProgramResult rest = batch(dir.path(), {"a.zip", "out"});
  EXPECT_EQ(rest.status, 0) << rest.errors;
  EXPECT_EQ(figtest::manifestRows(dir.path() + "/out").size(), static_cast<std::size_t>(Members));
  std::size_t outputs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() + "/out")) {
    const std::string name = entry.path().filename().string();
    // A killed run can leave temporary files behind; after the next run there must be none.
    EXPECT_FALSE(has(name, ".tmp")) << name;
    // Folders, the manifest and batch's own files are checked for the temporary ending too, but
    // only the outputs are counted and compared.
    if (entry.path().extension() != ".txt") continue;
    ++outputs;
    const std::string stem = entry.path().stem().string();
    std::string stream = expected;
    // Position 1 is the "f" after the "#", so for the stem "f45" the line "#f.fgz" becomes
    // "#f45.fgz".
    stream.replace(1, 1, stem);  // the "#" line names the member: "#fN.fgz"
    EXPECT_EQ(figtest::readFile(entry.path().string()), stream) << entry.path();
  }
  EXPECT_EQ(outputs, static_cast<std::size_t>(Members));
}

// A tree with a figure and an archive below it, and the rows that batch
// --archives gives for it.
const std::vector<std::string> TreeWithArchiveRows = {
    "d/a.zip/../up.fgz skipped dot_component", "d/a.zip/a.fgz ok -", "d/a.zip/sub/b.fgz ok -",
    "d/a.zip/sub/c.fgz ok -", "top.fgz ok -"};
// Four members, one of which points out of the archive's folder, next to a figure outside the
// archive. The rows above must change along with this tree.
void writeTreeWithArchive(ScratchDirectory& dir) {
  const std::string hint = text(figtest::buildFigure(figtest::HintFigure));
  dir.write("tree/top.fgz", Bytes(hint.begin(), hint.end()));
  dir.write("tree/d/a.zip",
            figtest::buildZip({ZipMember("a.fgz", hint), ZipMember("sub/b.fgz", hint),
                               ZipMember("sub/c.fgz", hint), ZipMember("../up.fgz", hint)}));
  dir.write("tree/d/notes.zip", Bytes{'n', 'o', '\n'});  // an archive's ending, but none
}

TEST(BatchArchives, WithArchivesTheArchivesBelowAFolderGoIntoFoldersOfTheirNames) {
  ScratchDirectory dir;
  writeTreeWithArchive(dir);
  // Without --archives the archives below SRC are passed over: no rows for them, and status 0.
  ASSERT_EQ(batch(dir.path(), {"tree", "plain"}).status, 0);
  EXPECT_EQ(rowsOf(dir.path() + "/plain"), (std::vector<std::string>{"top.fgz ok -"}));

  const ProgramResult run = batch(dir.path(), {"--archives", "tree", "out"});
  EXPECT_EQ(run.status, 3) << run.errors;  // the member that would leave its folder
  EXPECT_EQ(rowsOf(dir.path() + "/out"), TreeWithArchiveRows);
  // Both hold the same figure, so only the name differs: replacing the three letters of "top"
  // turns "#top.fgz" into "#b.fgz". The name there is the member's file name without its folder.
  EXPECT_EQ(figtest::readFile(dir.path() + "/out/d/a.zip/sub/b.txt"),
            figtest::readFile(dir.path() + "/out/top.txt").replace(1, 3, "b"));
  EXPECT_FALSE(fs::exists(dir.path() + "/up.txt"));
  // The place that "../" would lead to from out/d/a.zip.
  EXPECT_FALSE(fs::exists(dir.path() + "/out/d/up.txt"));

  // The archive gone, --delete removes its outputs and its folder.
  fs::remove(dir.path() + "/tree/d/a.zip");
  const ProgramResult pruned = batch(dir.path(), {"--archives", "--delete", "tree", "out"});
  EXPECT_EQ(pruned.status, 0) << pruned.errors;
  // Three and not four, because the skipped ../up.fgz had no output.
  EXPECT_TRUE(has(pruned.errors, "3 outputs of figures no longer in SRC removed")) << pruned.errors;
  EXPECT_FALSE(fs::exists(dir.path() + "/out/d/a.zip"));
  EXPECT_EQ(rowsOf(dir.path() + "/out"), (std::vector<std::string>{"top.fgz ok -"}));
}

TEST(BatchArchives, WithArchivesShardsAndInfoTakeTheMembersByTheirPaths) {
  ScratchDirectory dir;
  writeTreeWithArchive(dir);
  // The shards split the members by their paths and add up to the whole.
  std::vector<std::string> joined;
  for (const char* shard : {"1/2", "2/2"}) {
    // The first character of "1/2" names the OUT, giving "shard-1" and "shard-2".
    const std::string out = std::string("shard-") + shard[0];
    // The status is not checked: the skipped member belongs to one shard, so the two runs need not
    // end alike.
    batch(dir.path(), {"--archives", "--shard", shard, "tree", out});
    for (const std::string& row : rowsOf(dir.path() + "/" + out)) joined.push_back(row);
  }
  std::sort(joined.begin(), joined.end());
  // Equality also shows that no member is taken by both shards.
  EXPECT_EQ(joined, TreeWithArchiveRows);

  // figtool info -r --archives reports on the same members.
  const std::string reports =
      figtest::figtoolIn(dir.path(), "info", {"-r", "--archives", "--json", "tree"}).output;
  // The report names the archive and the member's path inside it apart, where the manifest joins
  // them into d/a.zip/sub/c.fgz.
  EXPECT_TRUE(has(reports, R"("archive":"tree/d/a.zip")")) << reports;
  EXPECT_TRUE(has(reports, R"("path":"sub/c.fgz")")) << reports;
}

// The content decides and not the ending: three bytes of text named .zip are refused.
TEST(BatchArchives, AFileThatIsNoArchiveIsAUsageError) {
  ScratchDirectory dir;
  dir.write("notes.zip", Bytes{'n', 'o', '\n'});
  const ProgramResult run = batch(dir.path(), {"notes.zip", "out"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.errors, "notes.zip is not a directory or an archive that figtool reads"))
      << run.errors;
  // SRC is refused before the run starts, so OUT is not even created.
  EXPECT_FALSE(fs::exists(dir.path() + "/out"));
}

#else

// The member's content is no figure, which does not matter: runBatch asks whether archives are
// supported before it looks into the file.
TEST(BatchArchives, ABuildWithoutArchivesSaysSoWhenGivenOne) {
  ScratchDirectory dir;
  dir.write("a.zip", figtest::buildZip({ZipMember("a.fgz", "x")}));
  const ProgramResult run = batch(dir.path(), {"a.zip", "out"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.errors, "figtool was built without archive support")) << run.errors;
}

#endif

}  // namespace
