/*
 * Builds small folder trees on disk and checks which reason the search gives for one figure in
 * each. A table describes the trees. A helper makes a tree in a fresh scratch directory, opens and
 * lists its folder, and only then asks the search, so the listing has to be taken after the last
 * file, folder and link is made. A second test covers a figure that is itself a link, which the
 * table's cases cannot express because the helper writes the figure as a file.
 */
#include "tree/search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "tree/kinds.hpp"

namespace figconv::tree {
namespace {

// One figure in a folder of SRC, what else the tree holds, and what
// figconv's search, run in that folder with the figure's stem, does.
struct SearchCase {
  const char* what;
  std::string figure;                                      // the figure file, in SRC/in
  std::vector<std::string> files;                          // below SRC/in ("/" between folders)
  std::vector<std::string> folders;                        // below SRC/in
  // The target is stored in the link as it stands and resolved from SRC/in, so "real" means
  // SRC/in/real. It need not exist.
  std::vector<std::pair<std::string, std::string>> links;  // below SRC/in: name, target
  // These show that a file outside SRC/in makes no difference: the two "..\secretdir" cases expect
  // the same reason with and without one.
  std::vector<std::string> outside;                        // files beside SRC/in, in SRC
  std::string reason;  // "" when figconv opens the figure itself
};

const std::string Other(reason::FigconvReadsOther);
const std::string None(reason::FigconvReadsNone);

// Makes the tree of one case and returns the search's reason for its figure. The figure is written
// first, so SRC/in exists even when a case lists nothing else.
std::string reasonOf(const SearchCase& c) {
  figtest::ScratchDirectory scratch;
  const std::string in = scratch.path() + "/in/";
  scratch.write("in/" + c.figure, {1, 2, 3});
  for (const std::string& file : c.files) scratch.write("in/" + file, {4});
  for (const std::string& folder : c.folders) scratch.makeDirectory("in/" + folder);
  for (const std::string& file : c.outside) scratch.write(file, {5});
  for (const auto& [name, target] : c.links) {
    // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value, which a
    // function returning a string cannot do.
    EXPECT_EQ(::symlink(target.c_str(), (in + name).c_str()), 0) << name;
  }
  FolderHandle folder = NoFolder;
  EXPECT_EQ(openFolderPath(in, folder), 0);
  std::vector<FolderEntry> entries;
  EXPECT_EQ(listFolder(folder, entries), 0);
  std::string reason;
  {
    // The search keeps a reference to entries and works from the open folder, so its block ends
    // before either goes. The reason is declared outside to outlive it.
    FolderSearch search(folder, entries);
    reason = search.reasonFor(c.figure);
  }
  closeFolder(folder);
  return reason;
}

TEST(FolderSearch, TellsWhatFigconvsSearchOpensFromListingsInsideTheFolder) {
  // The names need a file system that tells capitals apart: "plan.FGZ" and "PLAN.fgz" must be two
  // entries. For "plan.FGZ" the name looked up is "plan.fgz"; where that is missing, "PLAN.fgz" is
  // met first, as P (0x50) sorts before p (0x70), hence Other. A backslash is an ordinary byte on
  // disk, so "sub\plan.fgz" is one file in SRC/in, while the search reads a folder and a name. One
  // literal is split after \x83 because the A that follows is a hex digit and would join the
  // escape.
  const std::vector<SearchCase> cases = {
      {"a plain name", "plan.fgz", {}, {}, {}, {}, ""},
      {"capitals: the name as written is missing, the case-blind match is this",
       "Plan.FGZ",
       {},
       {},
       {},
       {},
       ""},
      {"capitals: another name folds alike and comes first",
       "plan.FGZ",
       {"PLAN.fgz"},
       {},
       {},
       {},
       Other},
      {"the name as written wins over the first that folds alike",
       "plan.FGZ",
       {"plan.fgz"},
       {},
       {},
       {},
       Other},
      {"a folder of the name is passed over; nothing in the numbered folders",
       "plan.FGZ",
       {},
       {"PLAN.fgz"},
       {},
       {},
       None},
      {"a folder of the name is passed over; a numbered folder has it",
       "plan.FGZ",
       {"ZUKEI_12/plan.fgz"},
       {"PLAN.fgz"},
       {},
       {},
       Other},
      {"a figure named .fgz: figconv is given no word", ".fgz", {}, {}, {}, {}, None},
      {"the first word only", "x y.fgz", {}, {}, {}, {}, None},
      {"the first word, found in a numbered folder whatever its case",
       "x y.fgz",
       {"zukei_3_/X.FGZ"},
       {},
       {},
       {},
       Other},
      {"a numbered folder that is a file is passed over",
       "x y.fgz",
       {"ZUKEI_1_", "ZUKEI_2_/x.fgz"},
       {},
       {},
       {},
       Other},
      {"a numbered entry that is a file, and nothing else",
       "x y.fgz",
       {"ZUKEI_1_"},
       {},
       {},
       {},
       None},
      {"a numbered folder that is a link is not followed",
       "x y.fgz",
       {"real/x.fgz"},
       {},
       {{"ZUKEI_1_", "real"}},
       {},
       Other},
      {"a link to nothing at a numbered name is not looked through",
       "x y.fgz",
       {},
       {},
       {{"ZUKEI_1_", "missing"}},
       {},
       Other},
      {"a lead byte before 0x5C: one double-byte character, this very file",
       "\x95\\\x83"
       "A.fgz",
       {},
       {},
       {},
       {},
       ""},
      {"a lead byte and its pair, then a separator",
       "\x95\\\\x.fgz",
       {"\x95\\/x.fgz"},
       {},
       {},
       {},
       Other},
      {"a separator: the file in the subfolder, found without regard to case",
       "sub\\plan.fgz",
       {"SUB/Plan.FGZ"},
       {},
       {},
       {},
       Other},
      {"a separator: nothing in the subfolder", "sub\\plan.fgz", {}, {"sub"}, {}, {}, None},
      {"a separator: the subfolder is a file", "sub\\plan.fgz", {"sub"}, {}, {}, {}, None},
      {"a separator: the subfolder is a link",
       "sub\\plan.fgz",
       {"real/plan.fgz"},
       {},
       {{"sub", "real"}},
       {},
       Other},
      {"a separator, below a numbered folder",
       "a\\b\\c.fgz",
       {"ZUKEI_99/A/b/C.fgz"},
       {},
       {},
       {},
       Other},
      {"\"..\" would leave the folder: never looked up (a file there)",
       "..\\secretdir\\hidden.fgz",
       {},
       {},
       {},
       {"secretdir/hidden.fgz"},
       Other},
      {"\"..\" would leave the folder: never looked up (no file there)",
       "..\\secretdir\\absent.fgz",
       {},
       {},
       {},
       {},
       Other},
      {"\"..\" further down", "sub\\..\\plan.fgz", {"plan.fgz"}, {"sub"}, {}, {}, Other},
      {"an absolute name is never looked up",
       "\\abs\\secretdir\\Hidden.fgz",
       {},
       {},
       {},
       {},
       Other},
      {"\".\" and empty components stay in the folder", ".\\\\x.fgz", {"x.fgz"}, {}, {}, {}, Other},
  };
  // A failed case does not stop the rest, and each has its own scratch directory, so nothing
  // carries over from one to the next.
  for (const SearchCase& c : cases) EXPECT_EQ(reasonOf(c), c.reason) << c.what;
}

TEST(FolderSearch, ALinkAtTheFiguresOwnNameIsTheFigureItself) {
  // A link taken for a figure (--follow-links): figconv opens it, through the link.
  figtest::ScratchDirectory scratch;
  scratch.write("real/plan.fgz", {1});
  // symlink makes no parent folder, so this one has to exist before the link is put in it.
  scratch.makeDirectory("in");
  // The target is resolved from the link's own folder, so it leads from in to real beside it. The
  // listing of in therefore holds the link alone.
  ASSERT_EQ(::symlink("../real/plan.fgz", (scratch.path() + "/in/Plan.FGZ").c_str()), 0);
  FolderHandle folder = NoFolder;
  ASSERT_EQ(openFolderPath(scratch.path() + "/in", folder), 0);
  std::vector<FolderEntry> entries;
  ASSERT_EQ(listFolder(folder, entries), 0);
  {
    FolderSearch search(folder, entries);
    // The stem gives "Plan.fgz", which only the link "Plan.FGZ" matches without regard to case.
    // Unlike a link at a numbered folder's name, which gives Other, this one counts as the figure.
    EXPECT_EQ(search.reasonFor("Plan.FGZ"), "");
  }
  closeFolder(folder);
}

}  // namespace
}  // namespace figconv::tree
