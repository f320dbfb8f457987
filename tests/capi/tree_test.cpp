// The C API's tree calls: their arguments and codes, the refusals of
// figtool batch (SRC missing, OUT held), and a whole run through them, of
// a folder and, when the library reads archives, of archives (their trees
// set against figtool batch's over the same archives).
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "figconv/figconv.h"
#ifdef FIGTOOL_PROGRAM
#include "archive_builder.hpp"
#include "archive_trees.hpp"
#include "e2e/batch_support.hpp"
#endif

namespace {

using figtest::ScratchDirectory;

// Owns one handle for the length of a test. A failed ASSERT returns from the test early, and the
// destructor still frees the handle then. Copying is deleted because two copies would free the
// same handle twice.
struct Tree {
  Tree() : handle(figconv_tree_create()) {}
  ~Tree() { figconv_tree_free(handle); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  figconv_tree* handle;
};

std::vector<std::uint8_t> example(const std::string& name) {
  return figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/" + name + ".fgz");
}

// Each call passes one null among otherwise usable pointers, so the code returned can only come
// from that argument. The handle holds no tree, yet the null is what gets reported: the pointer
// check comes before the check for a hold.
TEST(CApiTree, NullPointersAreRefusedWithACode) {
  Tree tree;
  int status = 0;
  const char* text = nullptr;
  std::size_t size = 0;
  figconv_tree_summary summary;
  EXPECT_EQ(figconv_tree_hold(nullptr, "s", "o", &status), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_hold(tree.handle, nullptr, "o", &status), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_hold(tree.handle, "s", nullptr, &status), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_hold(tree.handle, "s", "o", nullptr), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_list(nullptr, 0, &text, &size), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_list(tree.handle, 0, nullptr, &size), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_list(tree.handle, 0, &text, nullptr), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_convert(tree.handle, nullptr, "o", "", 0, 0, &text, &size),
            FIGCONV_ERROR_NULL_POINTER);
  // The length 3 beside the null promises text that is not there.
  EXPECT_EQ(figconv_tree_convert(tree.handle, "s", "o", nullptr, 3, 0, &text, &size),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_convert(tree.handle, "s", "o", "", 0, 0, nullptr, &size),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_finish(tree.handle, nullptr, 3, &summary), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_finish(tree.handle, "", 0, nullptr), FIGCONV_ERROR_NULL_POINTER);
  // These two return nothing to compare, so the test only needs them to come back. The message of
  // a null handle is an empty string, never a null pointer.
  figconv_tree_release(nullptr);
  figconv_tree_free(nullptr);
  EXPECT_STREQ(figconv_tree_message(nullptr), "");
}

TEST(CApiTree, CallsWithoutAHoldAndSourcesThatCannotBeOpenedSayWhy) {
  ScratchDirectory dir;
  Tree tree;
  const char* text = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(figconv_tree_list(tree.handle, 0, &text, &size), FIGCONV_ERROR_TREE);
  EXPECT_STREQ(figconv_tree_message(tree.handle), "no tree is held");
  int status = 0;
  const std::string missing = dir.path() + "/missing";
  EXPECT_EQ(figconv_tree_hold(tree.handle, missing.c_str(), (dir.path() + "/out").c_str(), &status),
            FIGCONV_ERROR_TREE);
  EXPECT_EQ(status, 2);  // as figtool batch exits
  EXPECT_EQ(std::string(figconv_tree_message(tree.handle)), missing + " does not exist");
  EXPECT_EQ(figconv_tree_convert(tree.handle, missing.c_str(), dir.path().c_str(), "", 0, 0, &text,
                                 &size),
            FIGCONV_ERROR_TREE);
}

TEST(CApiTree, ARunThroughTheCallsConvertsTheTreeAndHoldsOutUntilItsEnd) {
  ScratchDirectory dir;
  dir.write("src/plan.fgz", example("plan"));
  dir.write("src/a/site.fgz", example("site"));
  dir.write("src/a/short.fgz", {1, 2, 3});
  const std::string source = dir.path() + "/src";
  const std::string output = dir.path() + "/out";
  Tree holder;
  Tree other;
  int status = -1;
  ASSERT_EQ(figconv_tree_hold(holder.handle, source.c_str(), output.c_str(), &status), FIGCONV_OK);
  EXPECT_EQ(figconv_tree_hold(other.handle, source.c_str(), output.c_str(), &status),
            FIGCONV_ERROR_TREE);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(std::string(figconv_tree_message(other.handle)),
            output + " is in use by another run (pid " + std::to_string(getpid()) + ")");

  const char* listing = nullptr;
  std::size_t listingSize = 0;
  ASSERT_EQ(figconv_tree_list(holder.handle, 0, &listing, &listingSize), FIGCONV_OK);
  const std::string lines(listing, listingSize);
  EXPECT_EQ(lines, "F\ta/\tshort.fgz\t\t0\nF\ta/\tsite.fgz\t\t0\nF\t\tplan.fgz\t\t0\n");
  Tree worker;
  const char* rows = nullptr;
  std::size_t rowsSize = 0;
  ASSERT_EQ(figconv_tree_convert(worker.handle, source.c_str(), output.c_str(), lines.data(),
                                 lines.size(), 0, &rows, &rowsSize),
            FIGCONV_OK);
  const std::string converted(rows, rowsSize);
  figconv_tree_summary summary;
  ASSERT_EQ(figconv_tree_finish(holder.handle, converted.data(), converted.size(), &summary),
            FIGCONV_OK);
  EXPECT_EQ(summary.status, 0);
  EXPECT_EQ(summary.manifest_written, 1);
  EXPECT_EQ(summary.converted, 3u);
  EXPECT_EQ(summary.by_kind[0], 2u);
  EXPECT_STREQ(figconv_kind_name(2), "runtime_error");
  EXPECT_EQ(figconv_kind_name(FIGCONV_KIND_COUNT), nullptr);
  const std::string manifest = figtest::readFile(output + "/manifest.tsv");
  EXPECT_EQ(manifest.substr(0, manifest.find('\n') + 1), "path\tstatus\tbytes\tkind\treason\n");
  EXPECT_NE(manifest.find("\na/short.fgz\t"), std::string::npos) << manifest;
  EXPECT_EQ(figtest::readFile(output + "/plan.txt").substr(0, 10), "#plan.fgz\r");
  // The end released the lock.
  EXPECT_EQ(figconv_tree_hold(other.handle, source.c_str(), output.c_str(), &status), FIGCONV_OK);
  figconv_tree_release(other.handle);

  // Again: up to date; with FIGCONV_TREE_FORCE: converted, every one.
  for (const unsigned flags : {0u, static_cast<unsigned>(FIGCONV_TREE_FORCE)}) {
    ASSERT_EQ(figconv_tree_hold(holder.handle, source.c_str(), output.c_str(), &status),
              FIGCONV_OK);
    ASSERT_EQ(figconv_tree_list(holder.handle, 0, &listing, &listingSize), FIGCONV_OK);
    const std::string again(listing, listingSize);
    ASSERT_EQ(figconv_tree_convert(worker.handle, source.c_str(), output.c_str(), again.data(),
                                   again.size(), flags, &rows, &rowsSize),
              FIGCONV_OK);
    const std::string rowsAgain(rows, rowsSize);
    ASSERT_EQ(figconv_tree_finish(holder.handle, rowsAgain.data(), rowsAgain.size(), &summary),
              FIGCONV_OK);
    EXPECT_EQ(summary.status, 0) << flags;
    EXPECT_EQ(summary.converted, flags == 0 ? 0u : 3u) << flags;
    EXPECT_EQ(summary.up_to_date, flags == 0 ? 3u : 0u) << flags;
  }
}

// Listing lines that name anything but a figure below SRC: the call fails
// at once, names the line, and reads and writes nothing; the ordinary
// bytes of POSIX names (a backslash, blanks) are taken as they are.
TEST(CApiTree, EveryListingLineIsCheckedBeforeAnythingIsReadOrWritten) {
  struct Line {
    const char* what;
    std::string line;
    bool good;
  };
  const std::vector<Line> lines = {
      {"a folder \"../\"", "F\t../\tvictim.fgz\t\t0\n", false},
      {"a folder \"..\" without its slash", "F\t..\tvictim.fgz\t\t0\n", false},
      {"a name with a folder", "F\t\t../evil.fgz\t\t0\n", false},
      {"a name \"..\"", "F\tsub/\t..\t\t0\n", false},
      {"an absolute folder", "F\t/tmp/\tvictim.fgz\t\t0\n", false},
      {"an empty component", "F\tsub//\tplan.fgz\t\t0\n", false},
      {"a \".\" component", "F\t./\tplan.fgz\t\t0\n", false},
      {"a \"..\" component deeper", "F\tsub/../../\tvictim.fgz\t\t0\n", false},
      {"an empty name", "F\t\t\t\t0\n", false},
      {"a NUL in the name", std::string("F\t\tpl") + '\0' + "an.fgz\t\t0\n", false},
      {"no figure's name", "F\t\tvictim\t\t0\n", false},
      {"too few columns", "F\t\tplan.fgz\n", false},
      {"a link column of 2", "F\t\tplan.fgz\t\t2\n", false},
      {"an archive's path with \"..\"", "A\t../a.zip\t0\n", false},
      {"an archive's absolute path", "A\t/tmp/a.zip\t0\n", false},
      {"an archive's path ending in /", "A\ta.zip/\t0\n", false},
      {"an archive line of 2 columns", "A\t\n", false},
      {"an archive's delete column of 2", "A\ta.zip\t2\n", false},
      {"a backslash, escaped", "F\t\tb\\\\s.fgz\t\t0\n", true},
      {"a backslash in the folder", "F\ts\\\\d/\tplan.fgz\t\t0\n", true},
      {"blanks", "F\t /\t  .fgz\t\t0\n", true},
  };
  for (const Line& line : lines) {
    ScratchDirectory dir;
    dir.write("victim.fgz", example("plan"));
    dir.write("src/plan.fgz", example("plan"));
    dir.write("src/sub/plan.fgz", example("plan"));
    dir.makeDirectory("out");
    const std::string source = dir.path() + "/src";
    const std::string output = dir.path() + "/out";
    const std::string listing = "F\t\tplan.fgz\t\t0\n" + line.line;
    Tree worker;
    const char* rows = nullptr;
    std::size_t size = 0;
    const int code = figconv_tree_convert(worker.handle, source.c_str(), output.c_str(),
                                          listing.data(), listing.size(), 0, &rows, &size);
    if (line.good) {
      EXPECT_EQ(code, FIGCONV_OK) << line.what << ": " << figconv_tree_message(worker.handle);
      continue;
    }
    EXPECT_EQ(code, FIGCONV_ERROR_ARGUMENT) << line.what;
    EXPECT_EQ(std::string(figconv_tree_message(worker.handle)).rfind("line 2 of the listing", 0),
              0u)
        << line.what << ": " << figconv_tree_message(worker.handle);
    // Not even the good first line was converted.
    EXPECT_NE(::access((output + "/plan.txt").c_str(), F_OK), 0) << line.what;
    EXPECT_NE(::access((dir.path() + "/victim.txt").c_str(), F_OK), 0) << line.what;
  }
}

#ifdef __linux__
// A run in pieces on a full disk: OUT is a small file system of its own
// (in a mount namespace of a child process) whose every inode is taken once
// OUT is held, so the piece cannot make the figure's output folder. The
// run is incomplete, and it tells of the folder, as of any output that the
// full disk refuses, not of the manifest that could not be written after
// it. Skipped where the process may not mount (no root, a container).
TEST(CApiTree, AFolderTheFullDiskRefusesEndsARunInPiecesWithStatusFour) {
  constexpr int CannotMount = 77;
  ScratchDirectory dir;
  dir.write("src/sub/plan.fgz", example("plan"));
  dir.makeDirectory("out");
  const std::string source = dir.path() + "/src";
  const std::string output = dir.path() + "/out";
  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(results[0]);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("figconv-test", output.c_str(), "tmpfs", 0, "size=1m,nr_inodes=8") != 0) {
      ::_exit(CannotMount);
    }
    Tree holder;
    int status = -1;
    if (figconv_tree_hold(holder.handle, source.c_str(), output.c_str(), &status) != FIGCONV_OK) {
      ::_exit(1);
    }
    for (int n = 0;; ++n) {
      const std::string filler = output + "/filler-" + std::to_string(n);
      const int fd = ::open(filler.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
      if (fd < 0) break;
      ::close(fd);
    }
    const char* text = nullptr;
    std::size_t size = 0;
    if (figconv_tree_list(holder.handle, 0, &text, &size) != FIGCONV_OK) ::_exit(2);
    const std::string listing(text, size);
    Tree worker;
    if (figconv_tree_convert(worker.handle, source.c_str(), output.c_str(), listing.data(),
                             listing.size(), 0, &text, &size) != FIGCONV_OK) {
      ::_exit(3);
    }
    const std::string rows(text, size);
    figconv_tree_summary summary;
    if (figconv_tree_finish(holder.handle, rows.data(), rows.size(), &summary) != FIGCONV_OK) {
      ::_exit(4);
    }
    const std::string said = std::to_string(summary.status) + " " +
                             std::to_string(summary.manifest_written) + " " +
                             figconv_tree_message(holder.handle);
    const bool written =
        ::write(results[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(written ? 0 : 5);
  }
  ::close(results[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(results[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(results[0]);
  int wait = 0;
  ASSERT_EQ(::waitpid(child, &wait, 0), child);
  ASSERT_TRUE(WIFEXITED(wait));
  if (WEXITSTATUS(wait) == CannotMount) GTEST_SKIP() << "no small file system can be mounted here";
  ASSERT_EQ(WEXITSTATUS(wait), 0) << "the child stopped at step " << WEXITSTATUS(wait);
  EXPECT_EQ(said, "4 0 cannot write " + output + "/sub: No space left on device");
}
#endif

// A regular file as SRC: an archive the library reads, or figtool batch's
// refusal with its words and status 2 (a file that is no archive; any file
// when the library reads none).
TEST(CApiTree, AFileAsSourceIsAnArchiveOrFigtoolBatchsRefusal) {
  ScratchDirectory dir;
  dir.write("notes.zip", {'n', 'o', '\n'});
  const std::string source = dir.path() + "/notes.zip";
  Tree tree;
  int status = -1;
  EXPECT_EQ(figconv_tree_hold(tree.handle, source.c_str(), (dir.path() + "/out").c_str(), &status),
            FIGCONV_ERROR_TREE);
  EXPECT_EQ(status, 2);
  const std::string message = figconv_tree_message(tree.handle);
  if (figconv_has_archives() == 0) {
    EXPECT_NE(message.find("was built without archive support"), std::string::npos) << message;
  }
#ifdef FIGTOOL_PROGRAM
  const figtest::ProgramResult run = figtest::figtoolIn(dir.path(), "batch", {source, "ref"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "figtool batch: " + message + "\n");
#endif
  EXPECT_NE(::access((dir.path() + "/out").c_str(), F_OK), 0);  // nothing made
}

#if FIGCONV_TEST_ARCHIVES && defined(FIGTOOL_PROGRAM)

// A run through the calls: hold, list (with flags), convert the whole
// listing in one call, finish.
struct CallsRun {
  std::string listing;
  figconv_tree_summary summary{};
  std::string message;
};

CallsRun runThroughTheCalls(const std::string& source, const std::string& output, unsigned flags) {
  CallsRun run;
  Tree holder;
  Tree worker;
  int status = -1;
  EXPECT_EQ(figconv_tree_hold(holder.handle, source.c_str(), output.c_str(), &status), FIGCONV_OK)
      << figconv_tree_message(holder.handle);
  const char* text = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(figconv_tree_list(holder.handle, flags, &text, &size), FIGCONV_OK);
  run.listing.assign(text, size);
  EXPECT_EQ(figconv_tree_convert(worker.handle, source.c_str(), output.c_str(), run.listing.data(),
                                 run.listing.size(), 0, &text, &size),
            FIGCONV_OK)
      << figconv_tree_message(worker.handle);
  const std::string rows(text, size);
  EXPECT_EQ(figconv_tree_finish(holder.handle, rows.data(), rows.size(), &run.summary), FIGCONV_OK);
  run.message = figconv_tree_message(holder.handle);
  return run;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Figures in folders, one damaged in its data, one whose name leads out
// of OUT, one a link; as a ZIP (the builder's) and as a .tar.gz (Python's
// tarfile), each with and without its member d/e/site.fgz.
std::vector<std::uint8_t> testArchive(const std::string& kind, bool withSite) {
  const std::string plan = text(example("plan"));
  const std::string site = text(example("site"));
  if (kind == "zip") {
    std::vector<figtest::ZipMember> members = {
        {"d/plan.fgz", plan}, {"../x.fgz", plan}, {"top.fgz", site}, {"bad.fgz", plan}};
    members.back().wrongCrc = true;
    if (withSite) members.emplace_back("d/e/site.fgz", site);
    return figtest::buildZip(members);
  }
  return figtest::pythonArchive(
      "import tarfile,sys,io\n"
      "t=tarfile.open(sys.argv[1],'w:gz')\n"
      "def add(n,d):\n"
      "  i=tarfile.TarInfo(n); i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
      "add('d/plan.fgz',open('" +
      std::string(FIGCONV_SOURCE_DIR) + "/examples/plan.fgz','rb').read())\n" +
      (withSite ? "add('d/e/site.fgz',open('" + std::string(FIGCONV_SOURCE_DIR) +
                      "/examples/site.fgz','rb').read())\n"
                : std::string()) +
      "add('top.fgz',b'\\x01\\x02')\n"
      "i=tarfile.TarInfo('d/link.fgz'); i.type=tarfile.SYMTYPE; i.linkname='plan.fgz'; "
      "t.addfile(i)\n"
      "t.close()\n");
}

// The archive as SRC gives figtool batch ARCHIVE OUT's tree: outputs,
// manifest and states; again, nothing is converted; with a member gone,
// FIGCONV_TREE_DELETE removes its output as --delete does.
TEST(CApiTreeArchives, AnArchiveAsSourceGivesFigtoolBatchsTree) {
  for (const std::string kind : {"zip", "tar.gz"}) {
    SCOPED_TRACE(kind);
    ScratchDirectory dir;
    const std::string archive = dir.path() + "/a." + kind;
    const std::string out = dir.path() + "/out";
    dir.write("a." + kind, testArchive(kind, true));
    // A journal beside OUT, where the member ../x.fgz would lead: no state
    // of a folder outside OUT is ever merged.
    const std::string journal = "/.figtool-piece-1-0-1.state";
    const std::string header = "figtool batch folder state 1\n";
    dir.write(journal.substr(1), {header.begin(), header.end()});
    const figtest::ProgramResult reference =
        figtest::figtoolIn(dir.path(), "batch", {archive, "ref"});
    const CallsRun first = runThroughTheCalls(archive, out, 0);
    EXPECT_EQ(first.listing, "A\t\t0\n");
    EXPECT_EQ(first.summary.status, reference.status) << first.message << reference.errors;
    EXPECT_EQ(figtest::comparableFilesBelow(out),
              figtest::comparableFilesBelow(dir.path() + "/ref"));
    EXPECT_EQ(first.summary.converted, 3u);
    EXPECT_EQ(figtest::readFile(dir.path() + journal), header);
    EXPECT_NE(::access((dir.path() + "/.figtool-batch.state").c_str(), F_OK), 0);

    const CallsRun again = runThroughTheCalls(archive, out, 0);
    EXPECT_EQ(again.summary.converted, 0u);
    EXPECT_EQ(again.summary.up_to_date, 3u);
    EXPECT_EQ(figtest::comparableFilesBelow(out),
              figtest::comparableFilesBelow(dir.path() + "/ref"));

    dir.write("a." + kind, testArchive(kind, false));
    const figtest::ProgramResult pruned =
        figtest::figtoolIn(dir.path(), "batch", {"--delete", archive, "ref"});
    const CallsRun deleted = runThroughTheCalls(archive, out, FIGCONV_TREE_DELETE);
    EXPECT_EQ(deleted.listing, "A\t\t1\n");
    EXPECT_EQ(deleted.summary.status, pruned.status);
    EXPECT_EQ(deleted.summary.removed, 1u);
    EXPECT_EQ(::access((out + "/d/e/site.txt").c_str(), F_OK), -1);
    EXPECT_EQ(figtest::comparableFilesBelow(out),
              figtest::comparableFilesBelow(dir.path() + "/ref"));
  }
}

// An archive SRC that is gone, or no archive any more, once the workers
// come to it: the run cannot complete, and its finish says why.
TEST(CApiTreeArchives, AnArchiveThatCannotBeReadAtTheConversionMakesTheRunIncomplete) {
  for (const bool gone : {true, false}) {
    SCOPED_TRACE(gone);
    ScratchDirectory dir;
    dir.write("a.zip", testArchive("zip", true));
    const std::string archive = dir.path() + "/a.zip";
    const std::string out = dir.path() + "/out";
    Tree holder;
    int status = -1;
    ASSERT_EQ(figconv_tree_hold(holder.handle, archive.c_str(), out.c_str(), &status), FIGCONV_OK);
    const char* text = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(figconv_tree_list(holder.handle, 0, &text, &size), FIGCONV_OK);
    const std::string listing(text, size);
    if (gone) {
      ASSERT_EQ(std::remove(archive.c_str()), 0);
    } else {
      dir.write("a.zip", {'n', 'o', '\n'});
    }
    Tree worker;
    ASSERT_EQ(figconv_tree_convert(worker.handle, archive.c_str(), out.c_str(), listing.data(),
                                   listing.size(), 0, &text, &size),
              FIGCONV_OK);
    const std::string rows(text, size);
    figconv_tree_summary summary;
    ASSERT_EQ(figconv_tree_finish(holder.handle, rows.data(), rows.size(), &summary), FIGCONV_OK);
    EXPECT_EQ(summary.status, 4);
    EXPECT_EQ(summary.converted, 0u);
    const std::string message = figconv_tree_message(holder.handle);
    EXPECT_EQ(message.rfind((gone ? "cannot open " : "cannot read ") + archive + ": ", 0), 0u)
        << message;
  }
}

// With FIGCONV_TREE_ARCHIVES the archives below a SRC folder are read each
// into a folder of its name, as figtool batch --archives reads them (a
// file with an archive's ending that is none gives no row); without, they
// are passed over as by figtool batch.
TEST(CApiTreeArchives, WithTheFlagTheArchivesBelowAFolderAreReadAsByFigtoolBatch) {
  ScratchDirectory dir;
  dir.write("src/plan.fgz", example("plan"));
  dir.write("src/d/a.zip", testArchive("zip", true));
  dir.write("src/b.tar.gz", testArchive("tar.gz", true));
  dir.write("src/notes.zip", {'n', 'o', '\n'});
  const std::string source = dir.path() + "/src";
  for (const bool archives : {true, false}) {
    SCOPED_TRACE(archives);
    const std::string out = dir.path() + (archives ? "/out" : "/plain");
    const std::string ref = archives ? "ref" : "plain-ref";
    std::vector<std::string> arguments = {source, ref};
    if (archives) arguments.insert(arguments.begin(), "--archives");
    const figtest::ProgramResult reference = figtest::figtoolIn(dir.path(), "batch", arguments);
    const CallsRun run = runThroughTheCalls(source, out, archives ? FIGCONV_TREE_ARCHIVES : 0u);
    EXPECT_EQ(run.summary.status, reference.status) << run.message << reference.errors;
    EXPECT_EQ(figtest::comparableFilesBelow(out),
              figtest::comparableFilesBelow(dir.path() + "/" + ref));
    EXPECT_EQ(run.summary.converted, archives ? 7u : 1u);
  }
}

#endif

}  // namespace
