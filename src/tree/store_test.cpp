// The output store against what a hostile tree plants at its names.
#include "tree/store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/run_program.hpp"
#include "tree/folder.hpp"
#include "tree/names.hpp"
#include "tree_folder.hpp"

namespace figconv::tree {
namespace {

namespace fs = std::filesystem;

// The iterator gives names with a leading dot too, so a temporary file left behind is counted.
std::size_t entriesIn(const std::string& path) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path)) ++count;
  return count;
}

TEST(TreeStore, AReplacedFileIsWholeAndLeavesNoTemporaryFile) {
  figtest::ScratchDirectory dir;
  const SharedFolder folder = figtest::openTreeFolder(dir.path());
  const std::string first(70000, 'a');
  EXPECT_EQ(replaceFile(folder->handle(), "plan.txt", first.data(), first.size()), 0);
  EXPECT_EQ(figtest::readFile(dir.path() + "/plan.txt"), first);
  // Much shorter than the first content: any of the old 70000 bytes left after "bc" would show.
  EXPECT_EQ(replaceFile(folder->handle(), "plan.txt", "bc", 2), 0);
  EXPECT_EQ(figtest::readFile(dir.path() + "/plan.txt"), "bc");
  // No bytes is a valid content and gives an empty file, not an error.
  EXPECT_EQ(replaceFile(folder->handle(), "plan.txt", "", 0), 0);
  EXPECT_EQ(figtest::readFile(dir.path() + "/plan.txt"), "");
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(TreeStore, AFailedReplacementLeavesTheOldFileAndNoTemporary) {
  figtest::ScratchDirectory dir;
  const SharedFolder folder = figtest::openTreeFolder(dir.path());
  // A folder with something in it at the output's name: it is not removed, and a file cannot be
  // renamed over a folder.
  fs::create_directories(dir.path() + "/blocked.txt/inside");
  EXPECT_NE(replaceFile(folder->handle(), "blocked.txt", "new", 3), 0);
  EXPECT_TRUE(fs::is_directory(dir.path() + "/blocked.txt/inside"));
  // Only blocked.txt is left, so the temporary file was cleared after the failed rename.
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// Links and hard links planted at every name the store writes: each is
// replaced or refused, and what it points to keeps its bytes.
TEST(TreeStore, NothingIsWrittenThroughAPlantedLinkOrHardLink) {
  figtest::ScratchDirectory dir;
  figtest::ScratchDirectory outside;
  outside.write("victim", {'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'});
  const std::string victim = outside.path() + "/victim";
  const SharedFolder folder = figtest::openTreeFolder(dir.path());
  // The two unexpected cases are for writeNewFile only: told that nothing is there, it meets the
  // planted name at its exclusive creation, removes it and creates once more.
  const struct {
    const char* what;
    bool hard;
    bool state;     // written with writeNewFile
    bool expected;  // the caller knows something is there
  } cases[] = {{"link at an output", false, false, true},
               {"hard link at an output", true, false, true},
               {"link at a state", false, true, true},
               {"hard link at a state", true, true, true},
               {"link at a state, unexpected", false, true, false},
               {"hard link at a state, unexpected", true, true, false}};
  for (const auto& c : cases) {
    const std::string name = c.state ? ".plan.fgz.state" : "plan.txt";
    const std::string path = dir.path() + "/" + name;
    // Clears the file that the case before left at this name, as creating a link needs a free
    // name.
    fs::remove(path);
    if (c.hard) {
      // A hard link is the victim's own file under a second name, so writing into it in place
      // would change the victim. Only removing the name or renaming over it leaves the victim as
      // it was.
      fs::create_hard_link(victim, path);
    } else {
      fs::create_symlink(victim, path);
    }
    const int error = c.state ? writeNewFile(folder->handle(), name, "new", 3, c.expected)
                              : replaceFile(folder->handle(), name, "new", 3, c.expected);
    EXPECT_EQ(error, 0) << c.what;
    EXPECT_EQ(figtest::readFile(victim), "untouched") << c.what;
    EXPECT_FALSE(fs::is_symlink(path)) << c.what;
    EXPECT_EQ(figtest::readFile(path), "new") << c.what;
  }
  // A link planted at a temporary name is never written through either:
  // the creation is exclusive, and another name is taken.
  for (int i = 0; i < 5; ++i) {
    // Built just as newTemporaryName builds them, for counts 0 to 4. When this test has a process
    // to itself, the two replaceFile cases above used 0 and 1, so the next call finds links at 2,
    // 3 and 4 and takes 5.
    const std::string next = TemporaryPrefix.data() + std::to_string(currentProcessId()) + "-" +
                             std::to_string(i) + std::string(TemporarySuffix);
    fs::create_symlink(victim, dir.path() + "/" + next);
  }
  EXPECT_EQ(replaceFile(folder->handle(), "plan.txt", "newer", 5), 0);
  EXPECT_EQ(figtest::readFile(victim), "untouched");
  EXPECT_EQ(figtest::readFile(dir.path() + "/plan.txt"), "newer");
}

TEST(TreeStore, TheTemporariesOfAKilledRunAreRemovedBelowAndNothingElse) {
  for (const unsigned threads : {1u, 2u, 8u}) {
    figtest::ScratchDirectory dir;
    figtest::ScratchDirectory outside;
    outside.write(".figtool-1-1.tmp", {'k'});
    dir.write(".figtool-1-1.tmp", {'x'});
    dir.write("a/b/.figtool-9-3.tmp", {'x'});
    dir.write("a/plan.txt", {'x'});
    dir.write("a/.plan.fgz.state", {'x'});
    dir.write("a/figtool-9-3.tmp", {'x'});
    for (int i = 0; i < 12; ++i) dir.write("w" + std::to_string(i) + "/c/.figtool-2-2.tmp", {'x'});
    fs::create_directory_symlink(outside.path(), dir.path() + "/a/link");
    fs::create_directory_symlink(outside.path(), dir.path() + "/link");
    const SharedFolder folder = figtest::openTreeFolder(dir.path());
    EXPECT_EQ(removeTemporariesBelow(folder, threads), 14u) << threads << " threads";
    EXPECT_FALSE(fs::exists(dir.path() + "/.figtool-1-1.tmp"));
    EXPECT_FALSE(fs::exists(dir.path() + "/a/b/.figtool-9-3.tmp"));
    EXPECT_FALSE(fs::exists(dir.path() + "/w11/c/.figtool-2-2.tmp"));
    EXPECT_TRUE(fs::exists(dir.path() + "/a/plan.txt"));
    EXPECT_TRUE(fs::exists(dir.path() + "/a/.plan.fgz.state"));
    EXPECT_TRUE(fs::exists(dir.path() + "/a/figtool-9-3.tmp"));
    EXPECT_TRUE(fs::exists(outside.path() + "/.figtool-1-1.tmp"));
  }
}

TEST(TreeStore, FoldersThatThreadsOfTheSweepCannotOpenAreSweptAfterThem) {
  // Deep folders, and descriptors for about one of them at a time:
  // the threads that cannot go deeper leave their folders to the end.
  figtest::ScratchDirectory dir;
  std::vector<std::string> bottoms;
  for (int top = 0; top < 32; ++top) {
    std::string path = "t" + std::to_string(top);
    for (int level = 0; level < 12; ++level) path += "/d";
    dir.write(path + "/.figtool-3-3.tmp", {'x'});
    bottoms.push_back(dir.path() + "/" + path + "/.figtool-3-3.tmp");
  }
  const SharedFolder folder = figtest::openTreeFolder(dir.path());
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // New descriptors take the lowest free numbers below the limit: 20 of
    // them are left free.
    int end = 0;
    for (int free = 0; free < 20; ++end) {
      if (::fcntl(end, F_GETFD) == -1) ++free;
    }
    const struct rlimit limit = {static_cast<rlim_t>(end), static_cast<rlim_t>(end)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(100);
    ::_exit(static_cast<int>(removeTemporariesBelow(folder, 8)));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 32);
  for (const std::string& bottom : bottoms) EXPECT_FALSE(fs::exists(bottom)) << bottom;
}

TEST(TreeStore, TemporaryNamesCannotBeForetold) {
  // Links at every name that this process and its count alone would give
  // for the next thousand files: none is met, nothing is written through.
  figtest::ScratchDirectory dir;
  figtest::ScratchDirectory outside;
  outside.write("victim", {'u'});
  const std::string pid = std::to_string(currentProcessId());
  for (int count = 0; count < 1000; ++count) {
    const std::string name = std::string(TemporaryPrefix) + pid + "-" + std::to_string(count) +
                             std::string(TemporarySuffix);
    ASSERT_EQ(::symlink((outside.path() + "/victim").c_str(), (dir.path() + "/" + name).c_str()),
              0);
  }
  const SharedFolder folder = figtest::openTreeFolder(dir.path());
  EXPECT_EQ(replaceFile(folder->handle(), "out.txt", "new", 3), 0);
  EXPECT_EQ(figtest::readFile(dir.path() + "/out.txt"), "new");
  EXPECT_EQ(figtest::readFile(outside.path() + "/victim"), "u");
  EXPECT_EQ(entriesIn(dir.path()), 1001u);
  // Each name is a temporary one, found by the clean-up, and no two alike.
  const std::string first = newTemporaryName();
  const std::string second = newTemporaryName();
  EXPECT_TRUE(isTemporaryName(first)) << first;
  EXPECT_NE(first.substr(first.rfind('-')), second.substr(second.rfind('-')));
  EXPECT_EQ(first.compare(0, TemporaryPrefix.size() + pid.size() + 1,
                          std::string(TemporaryPrefix) + pid + "-"),
            0)
      << first;
}

}  // namespace
}  // namespace figconv::tree
