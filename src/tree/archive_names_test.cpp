/*
 * Feeds raw archive name bytes to memberPath() and compares the outcome, the decoded path or the
 * reason for refusing it, which shown() folds into one string. A table drives one parameterized
 * test; what the table does not vary, the folder argument and the declared UTF-8 flag, has tests
 * of its own. The last two tests cover archive endings and the words of the names option.
 */
#include "tree/archive_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace figconv::tree {
namespace {

struct PathCase {
  const char* what;
  std::string bytes;
  ArchiveFormat format;
  MemberNames names;
  std::string expected;  // the path, or "(reason)"
  // Compared in the archive's own encoding, so the case for 日本.fgz gives code page 932 bytes here;
  // when left empty, the comparison is skipped.
  std::string fileNameBytes = {};
};

std::string shown(const MemberPath& path) {
  return path.reason.empty() ? path.path : "(" + path.reason + ")";
}

std::string times(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

const std::string Nihon = "\x93\xfa\x96\x7b";  // 日本 in code page 932
const std::string So = "\x83\x5c";             // ソ, whose second byte is "\"

class MemberPaths : public testing::TestWithParam<PathCase> {};

TEST_P(MemberPaths, AreDecodedThenSplitThenChecked) {
  const PathCase& c = GetParam();
  // No case declares its name UTF-8 and the folder argument keeps its default, so decoding rests
  // on the bytes and the names option, and a trailing separator is refused.
  const MemberPath path = memberPath(c.bytes, false, c.format, c.names);
  EXPECT_EQ(shown(path), c.expected) << c.what;
  if (!c.fileNameBytes.empty()) {
    EXPECT_EQ(path.fileNameBytes, c.fileNameBytes) << c.what;
  }
}

const auto A = ArchiveFormat::lha;
const auto Z = ArchiveFormat::zip;
const auto T = ArchiveFormat::tar;
const auto Auto = MemberNames::automatic;

// Decoding comes before splitting: d\ソ.fgz begins with the bytes 64 5C 83 5C, where the first 5C
// separates and the second belongs to ソ. Automatic decoding prefers UTF-8, so E6 97 A5 is 日 there
// and 譌･ when code page 932 is asked for. The limit of 255 bytes applies to the decoded name: 251
// + 4 passes, 252 + 4 does not, and 86 characters grow from 86 * 2 + 4 = 176 bytes to 86 * 3 + 4 =
// 262.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberPaths,
    testing::Values(
        PathCase{"plain", "a.fgz", Z, Auto, "a.fgz", "a.fgz"},
        PathCase{"folders by /", "a/b/c.fgz", T, Auto, "a/b/c.fgz", "c.fgz"},
        PathCase{"\\ separates in LHA", "a\\c.fgz", A, Auto, "a/c.fgz", "c.fgz"},
        PathCase{"\\ separates in ZIP", "a\\c.fgz", Z, Auto, "a/c.fgz"},
        PathCase{"\\ is a name's byte in tar", "a\\c.fgz", T, Auto, "a\\c.fgz"},
        PathCase{"code page 932", Nihon + ".fgz", Z, Auto, "日本.fgz", Nihon + ".fgz"},
        PathCase{"a second byte 0x5C is no separator", "d\\" + So + ".fgz", A, Auto, "d/ソ.fgz",
                 So + ".fgz"},
        PathCase{"UTF-8 when valid", "\xe6\x97\xa5.fgz", Z, Auto, "日.fgz"},
        PathCase{"UTF-8 only", Nihon + ".fgz", Z, MemberNames::utf8, "(name_not_decoded)"},
        PathCase{"code page 932 only", "\xe6\x97\xa5.fgz", Z, MemberNames::cp932, "譌･.fgz"},
        PathCase{"bytes of neither", "\x80.fgz", Z, Auto, "(name_not_decoded)"},
        PathCase{"a lead byte at the end", "a\x93", Z, Auto, "(name_not_decoded)"},
        PathCase{"absolute", "/etc/a.fgz", T, Auto, "(absolute_path)"},
        PathCase{"absolute by \\", "\\a.fgz", Z, Auto, "(absolute_path)"},
        PathCase{"a drive", "C:a.fgz", Z, Auto, "(drive_path)"},
        PathCase{"a drive and a folder", "c:\\w\\a.fgz", A, Auto, "(drive_path)"},
        PathCase{"a colon later is a name's", "ab:c/d.fgz", T, Auto, "ab:c/d.fgz"},
        PathCase{"..", "../a.fgz", T, Auto, "(dot_component)"},
        PathCase{".. inside", "a/../../b.fgz", Z, Auto, "(dot_component)"},
        PathCase{".. by \\", "a\\..\\b.fgz", A, Auto, "(dot_component)"},
        PathCase{"a tar's leading ./", "./a.fgz", T, Auto, "a.fgz", "a.fgz"},
        PathCase{"a tar's leading ./ twice", "././d/a.fgz", T, Auto, "d/a.fgz"},
        PathCase{"a tar's . further in", "d/./a.fgz", T, Auto, "(dot_component)"},
        PathCase{"a tar's ./ before ..", "./../a.fgz", T, Auto, "(dot_component)"},
        PathCase{"a tar's . alone", ".", T, Auto, "(dot_component)"},
        PathCase{"./ in ZIP", "./a.fgz", Z, Auto, "(dot_component)"},
        PathCase{".\\ in LHA", ".\\a.fgz", A, Auto, "(dot_component)"},
        PathCase{"empty", "a//b.fgz", T, Auto, "(empty_component)"},
        PathCase{"ends with a separator", "a/", T, Auto, "(empty_component)"},
        PathCase{"no name", "", Z, Auto, "(empty_component)"},
        PathCase{"255 bytes", std::string(251, 'n') + ".fgz", T, Auto,
                 std::string(251, 'n') + ".fgz"},
        PathCase{"256 bytes", std::string(252, 'n') + ".fgz", T, Auto, "(name_too_long)"},
        // 86 characters of two bytes each in the archive, three in UTF-8.
        PathCase{"too long once decoded", times("\x93\xfa", 86) + ".fgz", Z, Auto,
                 "(name_too_long)"}));

// The last argument says that the member is a folder; without it the table's "a/" is refused as
// empty_component.
TEST(MemberPaths, AFolderMayEndWithItsSeparator) {
  EXPECT_EQ(shown(memberPath("a/b/", false, ArchiveFormat::tar, MemberNames::automatic, true)),
            "a/b");
  EXPECT_EQ(shown(memberPath("a\\", false, ArchiveFormat::lha, MemberNames::automatic, true)), "a");
}

// The declaration outranks the option: undeclared, the same bytes give 譌･.fgz under cp932, as in
// the table.
TEST(MemberPaths, ADeclaredUtf8NameIsUtf8WhateverTheOption) {
  EXPECT_EQ(shown(memberPath("\xe6\x97\xa5.fgz", true, ArchiveFormat::zip, MemberNames::cp932)),
            "日.fgz");
  // Nor is there a fallback: the bytes are valid code page 932 and the option asks for it, yet the
  // declared name is refused.
  EXPECT_EQ(shown(memberPath(Nihon, true, ArchiveFormat::zip, MemberNames::cp932)),
            "(name_not_decoded)");
}

TEST(MemberPaths, ArchiveEndingsAreMatchedInAnyCase) {
  for (const char* name : {"a.lzh", "A.LHA", "b.zip", "c.tar", "c.TGZ", "c.tar.gz", "c.Tar.Bz2",
                           "c.tar.xz", "c.tar.zst"}) {
    EXPECT_TRUE(hasArchiveEnding(name)) << name;
  }
  // The ending .gz counts only after .tar, an ending must come last, and "lzh" without its dot is
  // no ending.
  for (const char* name : {"a.fgz", "lzh", "a.gz", "a.tar.lz4", "a.zip.txt", ""}) {
    EXPECT_FALSE(hasArchiveEnding(name)) << name;
  }
}

TEST(MemberPaths, TheNamesOptionTakesItsWords) {
  EXPECT_EQ(memberNamesNamed("auto"), MemberNames::automatic);
  EXPECT_EQ(memberNamesNamed("utf8"), MemberNames::utf8);
  EXPECT_EQ(memberNamesNamed("cp932"), MemberNames::cp932);
  // An unknown word gives no value rather than falling back to automatic.
  EXPECT_FALSE(memberNamesNamed("sjis"));
}

}  // namespace
}  // namespace figconv::tree
