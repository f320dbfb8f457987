// The C API's tree calls: their arguments and codes, the refusals of
// figtool batch (SRC missing, OUT held), and a whole run through them.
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

namespace {

using figtest::ScratchDirectory;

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
  EXPECT_EQ(figconv_tree_convert(tree.handle, "s", "o", nullptr, 3, 0, &text, &size),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_convert(tree.handle, "s", "o", "", 0, 0, nullptr, &size),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_finish(tree.handle, nullptr, 3, &summary), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_tree_finish(tree.handle, "", 0, nullptr), FIGCONV_ERROR_NULL_POINTER);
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

}  // namespace
