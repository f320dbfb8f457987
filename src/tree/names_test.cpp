/*
 * Checks the naming rules on fixed tables of inputs and expected results, without touching a file
 * system. The cases sit mostly at the edges: empty names, names that are nothing but an ending,
 * numbers just out of range, and lengths around the point where a state name turns to a hash. A
 * failing case prints its input, so it can be found in its table.
 */
#include "tree/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace figconv::tree {
namespace {

TEST(TreeNames, FigureFileNames) {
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

// A real tab becomes backslash and t, while a backslash already followed by t gets a second
// backslash, so the two stay distinct. Escaping goes byte by byte: 0x5c is doubled after 0x95 too.
TEST(TreeNames, ManifestPathsEscapeTabsLineEndsAndBackslashes) {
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

TEST(TreeNames, PathHashIsFnv1a64) {
  // The published check values of the 64-bit FNV-1a hash.
  EXPECT_EQ(pathHash(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(pathHash("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(pathHash("foobar"), 0x85944171f73967e8ull);
}

// Leading zeros are accepted, so "07/10" is shard 7. "1/3/5" fails because the text is split at
// the first slash and "3/5" is no number; the twenty-digit index fails by its length before it
// could overflow.
TEST(TreeNames, ShardArguments) {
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
    // A refused text has no shard to compare; the zeros in its table row are fillers.
    if (!shard) continue;
    EXPECT_EQ(shard->index, c.index) << c.text;
    EXPECT_EQ(shard->count, c.count) << c.text;
  }
}

TEST(TreeNames, EveryPathIsInExactlyOneShard) {
  const char* paths[] = {"plan.fgz", "sub/plan.fgz", "a/b/c.FGZ", "x y.fgz", "", "\t.fgz"};
  for (const char* path : paths) {
    for (std::uint64_t count : {1u, 2u, 3u, 7u}) {
      int shards = 0;
      // Adds up the shards that claim the path: 0 would mean a figure nobody converts, 2 one
      // converted twice.
      for (std::uint64_t index = 1; index <= count; ++index)
        shards += inShard(path, {index, count});
      EXPECT_EQ(shards, 1) << path << " in " << count;
    }
    // The shard is the hash modulo the count, counted from 1.
    EXPECT_TRUE(inShard(path, {pathHash(path) % 5 + 1, 5})) << path;
  }
}

TEST(TreeNames, BatchsOwnFilesHaveNamesNoOutputTakes) {
  EXPECT_EQ(stateFileName("plan.fgz"), ".plan.fgz.state");
  // The two figures share the output name a.txt, but their state names keep the ending's case and
  // so differ.
  EXPECT_NE(stateFileName("a.fgz"), stateFileName("a.FGZ"));
  EXPECT_EQ(outputFileName("a b.FGZ"), "a b.txt");
  EXPECT_EQ(figureStem("has space.fgz"), "has space");
  for (const char* name : {".figtool-12-0.tmp", ".figtool-x.tmp"}) {
    EXPECT_TRUE(isTemporaryName(name)) << name;
  }
  // ".figtool-.tmp" is refused for its length: prefix and suffix alone are 9 + 4 = 13 bytes, and
  // something must stand between them.
  for (const char* name : {"figtool-1.tmp", ".figtool-1.tmp.txt", ".figtool-.tmp", ".plan.fgz.state",
                           "plan.txt", "manifest.tsv"}) {
    EXPECT_FALSE(isTemporaryName(name)) << name;
  }
  EXPECT_TRUE(isStateName(".plan.fgz.state"));
  EXPECT_FALSE(isStateName("plan.state"));
  EXPECT_FALSE(isStateName(".state"));
}

TEST(TreeNames, StateNamesOfLongFigureNamesStayWithinTheNameLimit) {
  // 248 is the longest figure name kept in full and 249 the first one hashed; 255 is the limit
  // itself.
  for (std::size_t length : {240u, 248u, 249u, 250u, 255u}) {
    const std::string figure = std::string(length - 4, 'x') + ".fgz";
    const std::string other = std::string(length - 4, 'y') + ".fgz";
    const std::string name = stateFileName(figure);
    EXPECT_LE(name.size(), 255u) << length;
    EXPECT_TRUE(isStateName(name)) << length;
    EXPECT_NE(name, stateFileName(other)) << length;
  }
}

}  // namespace
}  // namespace figconv::tree
