/*
 * Tests the naming, escaping, hashing and sharding functions with tables of cases, and the walk on
 * real scratch directories. The walk tests write files and links first, then compare the visited
 * paths with an exact, ordered list. Two of them go through walkedPaths, which also checks on
 * every visit that the fields of the figure agree with each other.
 */
#include "figtool/batch_tree.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/run_program.hpp"

namespace figtool {
namespace {

// The extension alone counts as a figure's name, while "fgz" without its dot is too short to
// match.
TEST(BatchTree, FigureFileNames) {
  const struct {
    const char* name;
    bool figure;
  } cases[] = {
      {"plan.fgz", true},  {"PLAN.FGZ", true},      {"plan.FgZ", true}, {".fgz", true},
      {"a b.fgz", true},   {"plan.fgz.txt", false}, {"plan.fg", false}, {"fgz", false},
      {"plan_fgz", false}, {"plan.fgzz", false},    {"", false},        {"plan.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isFigureFileName(c.name), c.figure) << c.name;
}

// Escaping works byte by byte: 0x5C is doubled even after 0x95, and other control bytes such as
// 0x01 stay as they are. A backslash followed by "t" becomes two backslashes and "t", so it cannot
// be confused with an escaped tab.
TEST(BatchTree, ManifestPathsEscapeTabsLineEndsAndBackslashes) {
  const struct {
    std::string path;
    std::string listed;
  } cases[] = {
      {"plan.fgz", "plan.fgz"},
      {"a b/c.fgz", "a b/c.fgz"},
      {"t\tx.fgz", "t\\tx.fgz"},
      {"r\rx\n.fgz", "r\\rx\\n.fgz"},
      {"sub\\plan.fgz", "sub\\\\plan.fgz"},
      {"\\t.fgz", "\\\\t.fgz"},
      {"\x95\x5c.fgz", "\x95\\\\.fgz"},
      {std::string("nul\x01.fgz"), std::string("nul\x01.fgz")},
  };
  for (const auto& c : cases) EXPECT_EQ(manifestPath(c.path), c.listed) << c.path;
}

TEST(BatchTree, PathHashIsFnv1a64) {
  // The published check values of the 64-bit FNV-1a hash.
  EXPECT_EQ(pathHash(""), 0xcbf29ce484222325ull);
  // One round on a single byte pins the order of the steps: the xor comes before the
  // multiplication.
  EXPECT_EQ(pathHash("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(pathHash("foobar"), 0x85944171f73967e8ull);
}

// "1/1000001" has only seven digits, so it passes the length check and fails on MaxShards. The
// twenty-digit index is refused by its length, before its value could overflow 64 bits. "07/10"
// shows that a leading zero is accepted.
TEST(BatchTree, ShardArguments) {
  const struct {
    const char* text;
    bool valid;
    std::uint64_t index;
    std::uint64_t count;
  } cases[] = {
      {"1/1", true, 1, 1},
      {"2/3", true, 2, 3},
      {"3/3", true, 3, 3},
      {"07/10", true, 7, 10},
      {"1/1000000", true, 1, 1000000},
      {"0/3", false, 0, 0},
      {"4/3", false, 0, 0},
      {"1/0", false, 0, 0},
      {"1/1000001", false, 0, 0},
      {"", false, 0, 0},
      {"1", false, 0, 0},
      {"/3", false, 0, 0},
      {"1/", false, 0, 0},
      {"-1/3", false, 0, 0},
      {"1/3/5", false, 0, 0},
      {" 1/3", false, 0, 0},
      {"1/3x", false, 0, 0},
      {"99999999999999999999/3", false, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<Shard> shard = parseShard(c.text);
    ASSERT_EQ(shard.has_value(), c.valid) << c.text;
    // A refused text has no shard to compare, and reading the empty optional would be undefined.
    if (!shard) continue;
    EXPECT_EQ(shard->index, c.index) << c.text;
    EXPECT_EQ(shard->count, c.count) << c.text;
  }
}

TEST(BatchTree, EveryPathIsInExactlyOneShard) {
  const char* paths[] = {"plan.fgz", "sub/plan.fgz", "a/b/c.FGZ", "x y.fgz", "", "\t.fgz"};
  for (const char* path : paths) {
    for (std::uint64_t count : {1u, 2u, 3u, 7u}) {
      int shards = 0;
      for (std::uint64_t index = 1; index <= count; ++index)
        shards += inShard(path, {index, count});
      // Each true adds one, so 0 would mean a figure that no shard handles and 2 one handled
      // twice.
      EXPECT_EQ(shards, 1) << path << " in " << count;
    }
    // The shard is the hash modulo the count, counted from 1.
    EXPECT_TRUE(inShard(path, {pathHash(path) % 5 + 1, 5})) << path;
  }
}

// Walks the whole tree and returns the listed paths in the order of the visits; unlisted may be
// null when failures don't matter.
std::vector<std::string> walkedPaths(const std::string& root, std::vector<std::string>* unlisted) {
  std::vector<std::string> paths;
  walkFigures(
      root,
      [&paths, &root](const TreeFigure& figure) {
        // These must be EXPECT checks: a failing ASSERT returns without a value, which a lambda
        // returning bool doesn't allow.
        EXPECT_EQ(figure.relativePath, figure.relativeDirectory + figure.fileName);
        EXPECT_EQ(figure.listedPath, manifestPath(figure.relativePath));
        // The comparison is on the text of the paths only, so differences such as a doubled
        // separator don't count.
        EXPECT_EQ((figure.directory / figure.fileName).lexically_normal(),
                  (std::filesystem::path(root) / figure.relativePath).lexically_normal());
        paths.push_back(figure.listedPath);
        return true;
      },
      [unlisted](const std::filesystem::path& directory, const std::error_code&) {
        // Only the last component is kept, so the expected value doesn't depend on where the
        // scratch directory lies.
        if (unlisted) unlisted->push_back(directory.filename().string());
      });
  return paths;
}

TEST(BatchTree, TheWalkVisitsFiguresInByteOrderOfTheirListedPaths) {
  figtest::ScratchDirectory tree;
  for (const char* name :
       {"a.fgz", "a/b.fgz", "a/z/y.FGZ", "a-c.fgz", "a0.fgz", "B.FGZ", "b.fgz", "t\tx.fgz",
        "a\\b.fgz", "n\nx.fgz", "notes.txt", "a/.fgz", "deep/er/est/f.fgz", "plan.fgz.txt"}) {
    tree.write(name, {1, 2, 3});
  }
  tree.makeDirectory("empty");
  tree.makeDirectory("dir.fgz");  // a directory, whatever its name
  tree.write("dir.fgz/inside.fgz", {1});
  // A relative target is resolved from the directory that holds the link, here the root of the
  // tree.
  ASSERT_EQ(::symlink("a", (tree.path() + "/linked").c_str()), 0);        // not followed
  ASSERT_EQ(::symlink("a.fgz", (tree.path() + "/link.fgz").c_str()), 0);  // a figure
  ASSERT_EQ(::symlink("missing", (tree.path() + "/dangling.fgz").c_str()), 0);
  // The name passes as a figure's, but the target is a directory and not a regular file, so the
  // link is neither visited nor entered.
  ASSERT_EQ(::symlink("a", (tree.path() + "/dirlink.fgz").c_str()), 0);

  // Upper case comes first, as 'B' is 0x42 and 'a' 0x61. After "a" the next byte decides: '-'
  // 0x2D, '.' 0x2E, '/' 0x2F, '0' 0x30, backslash 0x5C. Sorted by its bare name, directory "a"
  // would wrongly come before "a-c.fgz".
  const std::vector<std::string> expected = {
      "B.FGZ",
      "a-c.fgz",
      "a.fgz",
      "a/.fgz",
      "a/b.fgz",
      "a/z/y.FGZ",
      "a0.fgz",
      "a\\\\b.fgz",
      "b.fgz",
      "deep/er/est/f.fgz",
      "dir.fgz/inside.fgz",
      "link.fgz",
      "n\\nx.fgz",
      "t\\tx.fgz",
  };
  std::vector<std::string> unlisted;
  EXPECT_EQ(walkedPaths(tree.path(), &unlisted), expected);
  // Skipped links and the empty directory are not listing failures.
  EXPECT_TRUE(unlisted.empty());
}

TEST(BatchTree, TheWalkStopsWhenTold) {
  figtest::ScratchDirectory tree;
  for (const char* name : {"a.fgz", "b.fgz", "c/d.fgz", "e.fgz"}) tree.write(name, {1});
  std::vector<std::string> paths;
  walkFigures(
      tree.path(),
      [&paths](const TreeFigure& figure) {
        paths.push_back(figure.relativePath);
        // The third visit returns false while the walk is inside "c", so "e.fgz", still waiting
        // one level up, must not arrive either.
        return paths.size() < 3;
      },
      [](const std::filesystem::path&, const std::error_code&) {});
  EXPECT_EQ(paths, (std::vector<std::string>{"a.fgz", "b.fgz", "c/d.fgz"}));
}

TEST(BatchTree, ADirectoryThatCannotBeListedIsReportedAndPassedOver) {
  // Permission bits don't stop root from reading a directory, so the failure could not be
  // provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every directory";
  figtest::ScratchDirectory tree;
  for (const char* name : {"a.fgz", "closed/b.fgz", "z.fgz"}) tree.write(name, {1});
  // Done after the files are written, since mode 0 also bars creating "closed/b.fgz".
  ASSERT_EQ(::chmod((tree.path() + "/closed").c_str(), 0), 0);
  std::vector<std::string> unlisted;
  // "z.fgz" sorts after "closed/", so its visit proves that the walk went on past the failure.
  EXPECT_EQ(walkedPaths(tree.path(), &unlisted), (std::vector<std::string>{"a.fgz", "z.fgz"}));
  EXPECT_EQ(unlisted, std::vector<std::string>{"closed"});
}

}  // namespace
}  // namespace figtool
