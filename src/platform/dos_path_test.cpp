#include "platform/dos_path.hpp"

#include <gtest/gtest.h>

namespace figconv {
namespace {

TEST(IsLeadByte, CoversTheShiftJisLeadRanges) {
  for (int byte = 0; byte < 256; ++byte) {
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    EXPECT_EQ(isLeadByte(static_cast<std::uint8_t>(byte)), lead) << byte;
  }
}

TEST(ToSlashPath, TurnsSeparatorsButNotSecondBytes) {
  EXPECT_EQ(toSlashPath("ZUKEI_1_\\sub\\plan.fgz"), "ZUKEI_1_/sub/plan.fgz");
  EXPECT_EQ(toSlashPath("\x95\x5c\\x"), "\x95\x5c/x");
  EXPECT_EQ(toSlashPath("\x95"), "\x95");             // a lead byte at the very end
  EXPECT_EQ(toSlashPath("a\x81\\\\b"), "a\x81\\/b");  // the pair, then a separator
  EXPECT_EQ(toSlashPath("C:plan"), "C:plan");
}

TEST(FoldCase, MakesAsciiCapitalsSmall) {
  EXPECT_EQ(foldCase("ZUKEI_1_"), "zukei_1_");
  EXPECT_EQ(foldCase("Plan.FGZ"), "plan.fgz");
  // The second byte of a double-byte character is no letter: 0x82 0x41 stays.
  EXPECT_EQ(foldCase("\x82\x41"
                     "A"),
            "\x82\x41"
            "a");
  EXPECT_EQ(foldCase("\xc1"), "\xc1");  // only ASCII letters change
}

TEST(CaseBlindNames, FindsTheFirstInByteOrderOfTheNamesThatFoldAlike) {
  CaseBlindNames names;
  for (const char* name : {"plan.fgz", "PLAN.FGZ", "Plan.fgz", "other", "\x82\x41"})
    names.add(name);
  ASSERT_NE(names.find("pLaN.FgZ"), nullptr);
  EXPECT_EQ(*names.find("pLaN.FgZ"), "PLAN.FGZ");
  EXPECT_EQ(*names.find("OTHER"), "other");
  EXPECT_EQ(names.find("\x82\x61"), nullptr);  // a second byte is no letter
  EXPECT_EQ(names.find("missing"), nullptr);
}

}  // namespace
}  // namespace figconv
