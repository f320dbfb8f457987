#include "tree/walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "tree_folder.hpp"
#include "tree/names.hpp"

namespace figconv::tree {
namespace {

namespace fs = std::filesystem;

// Each item as "PATH" for a figure to convert (with " [notes]" if any) or
// "PATH kind reason" for a row.
std::vector<std::string> walked(const std::string& root, WalkOptions options = {}) {
  std::vector<std::string> items;
  // The visitor returns true each time, so the list is complete, and the null folderDone shows
  // that this callback may be left out.
  walkTree(
      figtest::openTreeFolder(root), options,
      [&items](const TreeItem& item) {
        EXPECT_EQ(item.listedPath, manifestPath(item.relativePath));
        if (item.convert) {
          EXPECT_EQ(item.relativePath, item.relativeFolder + item.name);
          items.push_back(item.listedPath + (item.reason.empty() ? "" : " [" + item.reason + "]"));
        } else {
          items.push_back(item.listedPath + " " + std::string(kindName(item.kind)) + " " +
                          item.reason);
        }
        return true;
      },
      nullptr);
  return items;
}

TEST(TreeWalk, FiguresAndRowsComeInByteOrderOfTheirListedPaths) {
  figtest::ScratchDirectory tree;
  for (const char* name :
       {"a.fgz", "a/b.fgz", "a/z/y.FGZ", "a-c.fgz", "a0.fgz", "B.FGZ", "b.fgz", "t\tx.fgz",
        "a\\b.fgz", "n\nx.fgz", "notes.txt", "a/.fgz", "deep/er/est/f.fgz", "plan.fgz.txt", "has.fgz", "has space.fgz",
        "lone word.fgz"}) {
    tree.write(name, {1, 2, 3});
  }
  tree.makeDirectory("empty");
  tree.makeDirectory("dir.fgz");  // a folder, whatever its name
  tree.write("dir.fgz/inside.fgz", {1});
  ASSERT_EQ(::symlink("a", (tree.path() + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink("a.fgz", (tree.path() + "/link.fgz").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (tree.path() + "/dangling.fgz").c_str()), 0);
  ASSERT_EQ(::symlink("a", (tree.path() + "/dirlink.fgz").c_str()), 0);
  ASSERT_EQ(::mkfifo((tree.path() + "/fifo.fgz").c_str(), 0644), 0);

  const std::vector<std::string> expected = {
      "B.FGZ",  // figconv B finds it: B.fgz is not there, and it comes before b.fgz
      "a-c.fgz",
      "a.fgz",
      "a/.fgz [figconv_reads_none]",  // figconv "" writes nothing
      "a/b.fgz",
      "a/z/y.FGZ",
      "a0.fgz",
      "a\\\\b.fgz [figconv_reads_other]",
      "b.fgz",
      "dangling.fgz skipped link",
      "deep/er/est/f.fgz",
      "dir.fgz/inside.fgz",
      "dirlink.fgz/ skipped link",
      "fifo.fgz skipped not_regular_file",
      "has space.fgz [figconv_reads_other]",  // figconv "has space" converts has.fgz
      "has.fgz",
      "link.fgz skipped link",
      "linked/ skipped link",
      "lone word.fgz [figconv_reads_none]",  // ... and "lone word" nothing
      "n\\nx.fgz [figconv_reads_none]",
      "t\\tx.fgz [figconv_reads_none]",
  };
  EXPECT_EQ(walked(tree.path()), expected);

  // --follow-links: a link to a regular file is a figure; the others stay rows.
  const std::vector<std::string> followed = walked(tree.path(), WalkOptions{true});
  EXPECT_NE(std::find(followed.begin(), followed.end(), "link.fgz"), followed.end());
  EXPECT_NE(std::find(followed.begin(), followed.end(), "dirlink.fgz/ skipped link"),
            followed.end());
  EXPECT_NE(std::find(followed.begin(), followed.end(), "dangling.fgz skipped link"),
            followed.end());
}

TEST(TreeWalk, NamesThatClashAreRowsWithTheirReason) {
  figtest::ScratchDirectory tree;
  // The x names include the exact lower-case ending and the y names do not, which tries both ways
  // of choosing an owner. The figures inside the refused folders must not appear, as a row for the
  // folder stands for its whole content.
  for (const char* name : {"x.fgz", "x.Fgz", "x.FGZ", "y.FGZ", "y.Fgz", "d.fgz", "d.txt/e.fgz",
                           "manifest.tsv/m.fgz", "sub/manifest.tsv/m.fgz", ".figtool-1-2.tmp/t.fgz",
                           ".a.fgz.state/s.fgz"}) {
    tree.write(name, {1});
  }
  const std::vector<std::string> expected = {
      ".a.fgz.state/ skipped clash",
      ".figtool-1-2.tmp/ skipped clash",
      "d.fgz skipped clash",
      "d.txt/e.fgz",
      "manifest.tsv/ skipped clash",
      "sub/manifest.tsv/m.fgz",  // only OUT itself holds the manifest
      "x.FGZ skipped clash",
      "x.Fgz skipped clash",
      "x.fgz",  // figconv x opens x.fgz
      "y.FGZ",  // the first in byte order, which figconv y opens as well
      "y.Fgz skipped clash",
  };
  const std::vector<std::string> got = walked(tree.path());
  EXPECT_EQ(got, expected);
}

TEST(TreeWalk, TheWalkStopsWhenTold) {
  figtest::ScratchDirectory tree;
  for (const char* name : {"a.fgz", "b.fgz", "c/d.fgz", "e.fgz"}) tree.write(name, {1});
  std::vector<std::string> paths;
  walkTree(
      figtest::openTreeFolder(tree.path()), {},
      [&paths](const TreeItem& item) {
        paths.push_back(item.relativePath);
        // The third item is recorded before the answer turns false, so the list ends with c/d.fgz.
        // The stop comes inside the subfolder and has to end the root's level too, or e.fgz would
        // follow.
        return paths.size() < 3;
      },
      nullptr);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.fgz", "b.fgz", "c/d.fgz"}));
}

TEST(TreeWalk, PathsLongerThanTheSystemTakesAreWalked) {
  figtest::ScratchDirectory tree;
  std::string relative;
  const std::string part(200, 'd');
  for (int i = 0; i < 30; ++i) relative += part + "/";  // 6,000 bytes
  fs::path at(tree.path());
  for (int i = 0; i < 30; ++i) {
    at /= part;
    ASSERT_EQ(::mkdir(at.c_str(), 0755) == 0 || errno == ENAMETOOLONG, true);
    // On Linux, where PATH_MAX is 4096, this happens after about twenty levels of 201 bytes.
    if (errno == ENAMETOOLONG) break;
  }
  // mkdir by path stops at PATH_MAX; the rest is made by descriptor.
  FolderHandle handle = NoFolder;
  ASSERT_EQ(openFolderPath(tree.path(), handle), 0);
  for (int i = 0; i < 30; ++i) {
    // The result is not checked, because the upper levels exist already from the loop above; the
    // open that follows fails the test if the folder is missing.
    makeSubfolder(handle, part);
    FolderHandle below = NoFolder;
    ASSERT_EQ(openSubfolder(handle, part, below), 0);
    // The parent is closed as soon as its child is open, so the loop holds one folder between
    // rounds however deep it goes.
    closeFolder(handle);
    handle = below;
  }
  FileHandle file = -1;
  ASSERT_EQ(createFileExclusively(handle, "deep.fgz", file), 0);
  closeFile(file);
  closeFolder(handle);
  EXPECT_EQ(walked(tree.path()), std::vector<std::string>{relative + "deep.fgz"});
}

TEST(TreeWalk, AFolderThatCannotBeListedIsARowAndTheRestIsWalked) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder; batch_test runs this unprivileged";
  figtest::ScratchDirectory tree;
  for (const char* name : {"a.fgz", "closed/b.fgz", "z.fgz"}) tree.write(name, {1});
  // Mode 0 keeps an ordinary user from opening or listing the folder, so b.fgz cannot show up. The
  // mode is restored at the end because the folder could not be emptied otherwise.
  ASSERT_EQ(::chmod((tree.path() + "/closed").c_str(), 0), 0);
  EXPECT_EQ(walked(tree.path()),
            (std::vector<std::string>{"a.fgz", "closed/ not_read EACCES", "z.fgz"}));
  ::chmod((tree.path() + "/closed").c_str(), 0755);
}

// Everything a walk tells, in order: each item (figures of runs as well)
// with its folder's path, and each folder done with what it holds.
std::vector<std::string> toldBy(const std::string& root, const WalkOptions& options,
                                std::size_t runLength, std::size_t stopAfter = 0) {
  std::vector<std::string> told;
  const auto item = [&told](const TreeItem& what) {
    told.push_back(what.listedPath + " in " + what.relativeFolder + " " +
                   std::string(kindName(what.kind)) + " " + what.reason +
                   (what.convert ? " convert" : "") + (what.folder ? " open" : ""));
  };
  const auto more = [&] { return stopAfter == 0 || told.size() < stopAfter; };
  const RunVisitor runs = [&](FigureRun&& run) {
    EXPECT_GE(run.count, 1u);
    EXPECT_LE(run.count, runLength);
    for (std::size_t k = 0; k < run.count; ++k) item(run.itemOf(k));
    return more();
  };
  walkTree(
      figtest::openTreeFolder(root), options,
      [&](const TreeItem& one) {
        item(one);
        return more();
      },
      [&told](const ListedFolder& listed) {
        std::string line = "done " + listed.relativeFolder + ":";
        for (const auto* names : {&listed.figures, &listed.subfolders, &listed.blocked}) {
          for (const std::string& name : *names) line += " " + name;
          line += " |";
        }
        told.push_back(line);
      },
      runLength > 0 ? runs : RunVisitor{}, runLength > 0 ? runLength : 1);
  return told;
}

TEST(TreeWalk, FoldersReadAheadAndFiguresInRunsAreToldAsOneByOne) {
  figtest::ScratchDirectory tree;
  // Wide and deep, with rows between the figures of a folder and folders
  // among them, so that runs end at rows and at folders.
  for (int top = 0; top < 6; ++top) {
    const std::string folder = "t" + std::to_string(top) + "/";
    for (int i = 0; i < 7; ++i) tree.write(folder + "f" + std::to_string(i) + ".fgz", {1});
    tree.write(folder + "f3/g.fgz", {1});
    std::string deep = folder;
    for (int level = 0; level < 5; ++level) {
      deep += "d" + std::to_string(level) + "/";
      tree.write(deep + "x.fgz", {1});
      tree.write(deep + "y.fgz", {1});
    }
    ASSERT_EQ(::symlink("f1.fgz", (tree.path() + "/" + folder + "f2.5.fgz").c_str()), 0);
  }
  tree.write("top.fgz", {1});
  tree.write("a.fgz", {1});
  tree.write("A.FGZ", {1});  // shares a.fgz's output: a row
  tree.makeDirectory("empty/er");
  const std::vector<std::string> alone = toldBy(tree.path(), {}, 0);
  ASSERT_GT(alone.size(), 100u);

  struct Case {
    std::size_t readAhead;
    std::size_t beside;  // descriptors to keep beside the walk
    std::size_t runLength;
  };
  const std::size_t all = std::numeric_limits<std::size_t>::max() / 4;
  for (const Case& c :
       {Case{1, 0, 0}, Case{4, 0, 0}, Case{4, 0, 1}, Case{4, 0, 3}, Case{2, 0, 32}, Case{0, 0, 5},
        // no descriptors to spare: the walk reads each folder itself
        Case{4, all, 0}, Case{4, all, 2},
        // descriptors for levels 1 to 4 only: the walk reads on from the fifth
        Case{4, descriptorsAllowed() - 17, 0}, Case{4, descriptorsAllowed() - 17, 3}}) {
    WalkOptions options;
    options.readAhead = c.readAhead;
    options.descriptorsPerLevel = 2;
    options.descriptorsBeside = c.beside;
    EXPECT_EQ(toldBy(tree.path(), options, c.runLength), alone)
        << "read ahead " << c.readAhead << ", beside " << c.beside << ", runs of " << c.runLength;
  }
  // Ended early, anywhere: the thread reading ahead ends with the walk.
  WalkOptions options;
  options.readAhead = 4;
  for (const std::ptrdiff_t stop : {1, 2, 9, 40, 77}) {
    for (std::size_t runLength : {0u, 4u}) {
      const std::vector<std::string> told =
          toldBy(tree.path(), options, runLength, static_cast<std::size_t>(stop));
      ASSERT_GE(told.size(), static_cast<std::size_t>(stop));
      EXPECT_EQ(std::vector<std::string>(told.begin(), told.begin() + stop),
                std::vector<std::string>(alone.begin(), alone.begin() + stop));
    }
  }
}

}  // namespace
}  // namespace figconv::tree
