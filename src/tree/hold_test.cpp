/*
 * Runs holdTree over a table of source and output pairs, each in a scratch folder of its own, and
 * checks the status, the message and, for a refusal, that OUT was left as it was. The pairs reach
 * the same folders by plain paths, by detours and through a link.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "tree/kinds.hpp"
#include "tree/out_tree.hpp"

namespace figconv::tree {
namespace {

namespace fs = std::filesystem;

// An empty message matches whatever comes back, since finding "" succeeds at position 0.
struct HoldCase {
  const char* what;
  std::string source;  // below the scratch folder
  std::string output;
  int status;
  std::string message;  // a part of it
};

TEST(HoldTree, RefusesSourcesThatAreMissingNoFolderOrInsideOut) {
  // Comparing the spelling of paths would not do: out/../out/. is out itself, and link/archive is
  // out/archive.
  const std::vector<HoldCase> cases = {
      {"SRC missing", "missing", "out", StatusUsage, "missing does not exist"},
      {"SRC a file", "file", "out", StatusUsage, "file is not a directory"},
      {"SRC is OUT", "out", "out", StatusUsage, "are the same directory"},
      {"SRC is OUT by another path", "out", "out/../out/.", StatusUsage, "are the same directory"},
      {"SRC is OUT through a link", "link", "out", StatusUsage, "are the same directory"},
      {"SRC inside OUT", "out/archive", "out", StatusUsage, "out/archive is inside out"},
      {"SRC deep inside OUT", "out/archive/older", "out", StatusUsage, "is inside out"},
      {"SRC inside OUT reached through a link", "link/archive", "out", StatusUsage,
       "is inside out"},
      {"OUT inside SRC is allowed", "out", "out/archive/new", 0, ""},
      {"side by side", "out/archive", "out/other", 0, ""},
  };
  // Built anew for each case, so a folder made by an allowed one is not seen by the next.
  for (const HoldCase& c : cases) {
    figtest::ScratchDirectory scratch;
    scratch.write("out/archive/notes.txt", {1});
    scratch.write("out/archive/older/a.fgz", {1});
    scratch.write("file", {1});
    // The target is relative to the link's own folder, not to the working folder.
    ASSERT_EQ(::symlink("out", (scratch.path() + "/link").c_str()), 0);
    // Relative paths, as a user types them.
    const std::string here = fs::current_path().string();
    fs::current_path(scratch.path());
    HeldTree held;
    std::string message;
    const int status = holdTree(c.source, c.output, held, message);
    releaseTree(held);
    // The working folder belongs to the whole process. It is put back before the checks, and no
    // ASSERT stands in between that could return early.
    fs::current_path(here);
    EXPECT_EQ(status, c.status) << c.what << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    if (status != 0) {
      // Nothing made or written in OUT.
      EXPECT_FALSE(fs::exists(scratch.path() + "/out/.figtool-batch.lock")) << c.what;
      EXPECT_TRUE(fs::exists(scratch.path() + "/out/archive/notes.txt")) << c.what;
    }
  }
}

}  // namespace
}  // namespace figconv::tree
