/*
 * Checks the name decoders against byte strings with their expected texts, and the code page table
 * as a whole. Two parameterized suites run one row per test, and a plain test sweeps the byte
 * pairs, using the UTF-8 check to judge what the code page decoder returns. The tests share only
 * constants, so their order does not matter.
 */
#include "report/code_page.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace figreport {
namespace {

// One row of the code page suite. The what member becomes part of the test's name, so it must be
// unique in its suite and hold only letters, digits and underscores.
struct Cp932Case {
  const char* what;
  std::string bytes;
  std::optional<std::string> text;  // UTF-8, or nothing when it does not decode
};

class Cp932Names : public testing::TestWithParam<Cp932Case> {};

// Compares optionals, so a refusal (nullopt) is told apart from a decoded text that happens to be
// empty.
TEST_P(Cp932Names, DecodeAsTheCodePageWritesThem) {
  EXPECT_EQ(utf8OfCp932(GetParam().bytes), GetParam().text);
}

// The expected texts are written as UTF-8 bytes, looked up in the code
// page's published table by hand, not taken from the generator.
INSTANTIATE_TEST_SUITE_P(
    Table, Cp932Names,
    testing::Values(
        Cp932Case{"AsciiAsItIs", "plan_1.fgz", std::string("plan_1.fgz")},
        Cp932Case{"BackslashStaysABackslash", "a\\b", std::string("a\\b")},
        Cp932Case{"HiraganaA", "\x82\xA0", std::string("\xE3\x81\x82")},         // U+3042
        Cp932Case{"IdeographicSpace", "\x81\x40", std::string("\xE3\x80\x80")},  // U+3000
        // 0x95 0x5C is one character, though its second byte is "\".
        Cp932Case{"SecondByteIsBackslash", "\x95\x5C", std::string("\xE8\xA1\xA8")},    // U+8868
        Cp932Case{"FullwidthReverseSolidus", "\x81\x5F", std::string("\xEF\xBC\xBC")},  // U+FF3C
        Cp932Case{"KatakanaA", "\x83\x41", std::string("\xE3\x82\xA2")},                // U+30A2
        Cp932Case{"HalfWidthKatakanaFirst", "\xA1", std::string("\xEF\xBD\xA1")},       // U+FF61
        Cp932Case{"HalfWidthKatakanaLast", "\xDF", std::string("\xEF\xBE\x9F")},        // U+FF9F
        Cp932Case{"CircledOne", "\x87\x40", std::string("\xE2\x91\xA0")},               // U+2460
        Cp932Case{"FirstPrivateUse", "\xF0\x40", std::string("\xEE\x80\x80")},          // U+E000
        Cp932Case{"Mixed", "\x93\xfa\x96\x7b/a.fgz",
                  std::string("\xE6\x97\xA5\xE6\x9C\xAC/a.fgz")},  // U+65E5 U+672C
        Cp932Case{"LeadByteAtTheEnd", "a\x82", std::nullopt},
        Cp932Case{"SecondByteBelowRange", "\x82\x3F", std::nullopt},
        Cp932Case{"SecondByte0x7F", "\x82\x7F", std::nullopt},
        Cp932Case{"UnassignedPair", "\x85\x40", std::nullopt},
        Cp932Case{"Byte0x80", "\x80", std::nullopt}, Cp932Case{"Byte0xA0", "\xA0", std::nullopt},
        Cp932Case{"Byte0xFD", "\xFD", std::nullopt}, Cp932Case{"Byte0xFF", "\xFF", std::nullopt}),
    [](const testing::TestParamInfo<Cp932Case>& param) { return std::string(param.param.what); });

// One row for both UTF-8 functions. Where valid is true, replaced must equal bytes, since valid
// sequences pass through unchanged; otherwise it holds one U+FFFD for each byte that begins no
// sequence.
struct Utf8Case {
  const char* what;
  std::string bytes;
  bool valid;
  std::string replaced;  // utf8WithReplacement's text
};

class Utf8Names : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Names, AreValidOrReplacedByteForByte) {
  EXPECT_EQ(isUtf8(GetParam().bytes), GetParam().valid);
  EXPECT_EQ(utf8WithReplacement(GetParam().bytes), GetParam().replaced);
}

// U+FFFD as UTF-8. It is defined above the rows that use it, because objects in one source file
// are initialized from top to bottom.
const std::string Fffd = "\xEF\xBF\xBD";

// The refused rows count replacements by byte. In AboveHighest the F4 is refused first, then 90,
// 80 and 80 are each a lone continuation byte, which makes four. In ShiftJis the first three bytes
// begin nothing, but 7B is plain ASCII and stays "{".
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Names,
    testing::Values(Utf8Case{"Empty", "", true, ""}, Utf8Case{"Ascii", "a/b.fgz", true, "a/b.fgz"},
                    Utf8Case{"TwoBytes", "\xC3\xA9", true, "\xC3\xA9"},
                    Utf8Case{"ThreeBytes", "\xE6\x97\xA5", true, "\xE6\x97\xA5"},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
                    Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
                    Utf8Case{"AboveHighest", "\xF4\x90\x80\x80", false, Fffd + Fffd + Fffd + Fffd},
                    Utf8Case{"OverlongSlash", "\xC0\xAF", false, Fffd + Fffd},
                    Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", false, Fffd + Fffd + Fffd},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", false, Fffd + Fffd + Fffd},
                    Utf8Case{"LoneContinuation", "a\x80z", false, "a" + Fffd + "z"},
                    Utf8Case{"CutShort", "\xE6\x97", false, Fffd + Fffd},
                    // Shift-JIS bytes, as the old systems wrote 日本: no UTF-8.
                    Utf8Case{"ShiftJis", "\x93\xfa\x96\x7b", false, Fffd + Fffd + Fffd + "{"}),
    [](const testing::TestParamInfo<Utf8Case>& param) { return std::string(param.param.what); });

TEST(Cp932Table, EveryDecodedNameIsUtf8) {
  // Every pair of the table that decodes gives one well-formed character.
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    // The sweep takes 124 * 189 = 23436 pairs, among them first bytes 0xA1 to 0xDF, which are
    // characters of their own and leave the second byte to be decoded alone. Pairs that do not
    // decode are passed over.
    for (unsigned second = 0x40; second <= 0xFC; ++second) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(second)};
      const std::optional<std::string> text = utf8OfCp932(pair);
      if (text) {
        // Checks the form of the text, not which character it is; the rows above do that for
        // chosen pairs.
        EXPECT_TRUE(isUtf8(*text)) << std::hex << lead << ' ' << second;
      }
    }
  }
}

}  // namespace
}  // namespace figreport
