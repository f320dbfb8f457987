// The converter's whole stream for small figures, byte for byte, against
// streams worked out by hand from the figures' descriptions.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "figure_builder.hpp"

namespace figtest {
namespace {

// Number fields that the cases below use.
const std::string Zero = " 0.000000E+0000";
// A field is 15 characters wide: a blank or a minus sign, one digit, the point, six decimals, and
// an exponent with its sign and four digits. The cases below write out the values that have no
// name here in the same form.
const std::string One = " 1.000000E+0000";
const std::string Two = " 2.000000E+0000";
const std::string Three = " 3.000000E+0000";

// Every line gets its CR LF, the last one too, so a stream missing its final line end does not
// compare equal.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\r\n";
  return all;
}

// One blank goes between fields and none in front. As a positive field starts with a blank of its
// own, two blanks show before it and one before a negative field: One and "-1.000000E+0000" give "
// 1.000000E+0000 -1.000000E+0000".
std::string fields(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + values[i];
  return text;
}

// A line record has no keyword, just one blank more in front of its four fields, where a point has
// "pt " before its two. These constants are built from Zero, so they must stay below it:
// initialization follows the order in the file.
const std::string ZeroLine = " " + fields({Zero, Zero, Zero, Zero});
const std::string ZeroPoint = "pt " + fields({Zero, Zero});

// The keyword carries its own trailing blank. The string is opened by a quote that is never
// closed, so an empty string leaves the line ending in a single quote character.
std::string textLine(const std::string& keyword, const std::string& string) {
  return keyword + fields({Zero, Zero, Zero, Zero}) + " \"" + string;
}

// The name also becomes part of a test's name, so it may hold only letters, digits and
// underscores, and no two cases may share one.
struct StreamCase {
  const char* name;
  std::string description;
  // An attribute command (ly, lc, lt, pn, cn) is expected only where its value differs from the
  // record before, and all of them again at the first record of another table. Then come a z line
  // and the values, for each record. EqualAttributesAndOneChange shows it: ly1, lc2 and lt1 once,
  // a second record with no command, then lt9 alone before the third.
  std::vector<std::string> expected;  // the lines, each to end with CR LF
};

// Fixed values are divided by 65536 (98304 gives 1.5) and scaled ones by 10000 (-32768 gives
// -3.2768). A text's last two fields are differences: x1=40 and x2=10 give -30. Records of a table
// are ordered by a signed 16-bit key: ly times 256, plus lc, pn or cn times 16, plus lt for lines.
// So lc=2 lt=1 gives 33. Layers are written in hexadecimal, the other attributes in decimal.
// Counts of 2 and -2 add up to 0: the # line is then absent, yet both lines are written.
const StreamCase streamCases[] = {
    {"WorkedExample",
     R"(countline "2,0,0,1,"
        line x1=0 y1=0 x2=100 y2=0 lc=1 lt=1
        line x1=100 y1=0 x2=100 y2=50 lc=2 lt=1 flagsA=0x20
        text x1=10 y1=20 x2=40 y2=25 cn=3
        string "ABC")",
     {"#plan.fgz", "ly0", "lc1", "lt1", "z2",
      "  0.000000E+0000  0.000000E+0000  1.000000E+0002  0.000000E+0000", "lc2", "z1",
      "  1.000000E+0002  0.000000E+0000  1.000000E+0002  5.000000E+0001", "ly0", "cn3", "z2",
      "ch  1.000000E+0001  2.000000E+0001  3.000000E+0001  5.000000E+0000 \"ABC"}},
    {"LineClasses",
     R"(countline "5,0,0,0,"
        line flagsA=0x20 flagsB=0xA0
        line flagsA=0x00 flagsB=0xA0
        line flagsB=0x80
        line flagsB=0x40
        line flagsA=0xDF flagsB=0x5F)",
     {"#plan.fgz", "ly0", "lc0", "lt0", "z1", ZeroLine, "z3", ZeroLine, "z4", ZeroLine, "z2",
      ZeroLine, "z2", ZeroLine}},
    {"PointClasses",
     R"(countline "0,0,4,0,"
        point flags=0xE0
        point flags=0xC0
        point flags=0x80
        point flags=0x1F)",
     {"#plan.fgz", "ly0", "pn0", "z1", ZeroPoint, "z3", ZeroPoint, "z4", ZeroPoint, "z2",
      ZeroPoint}},
    {"CircleClassesAndFirstCircleAfterLines",
     R"(countline "1,2,0,0,"
        line ly=3 lc=4 lt=5
        circle ly=3 lc=4 lt=5 flags=0xC0
        circle ly=3 lc=4 lt=5 flags=0x1F)",
     {"#plan.fgz", "ly3", "lc4", "lt5", "z2", ZeroLine, "ly3", "lc4", "lt5", "z3",
      "ci " + fields({Zero, Zero, Zero, Zero, Zero, Zero, Zero}), "z2",
      "ci " + fields({Zero, Zero, Zero, Zero, Zero, Zero, Zero})}},
    {"TextKeywords",
     R"(countline "0,0,0,14,"
        text kind=0x20
        text kind=0x40
        text kind=0x41
        text kind=0x42
        text kind=0x44
        text kind=0x50
        text kind=0x80
        text kind=0x00 sub=0x22
        text kind=0x00 sub=0x82
        text kind=0x00 sub=0x42
        text kind=0x00 sub=0x00
        text kind=0x21 sub=0x22
        text kind=0x43
        text kind=0xFF
        string "a"
        string "b"
        string "c"
        string "d"
        string "e"
        string "f"
        string "g"
        string "h"
        string "i"
        string "j"
        string "k"
        string "l"
        string "m"
        string "n")",
     {"#plan.fgz",
      "ly0",
      "cn0",
      "z4",
      textLine("ch ", "a"),
      "z3",
      textLine("cs ", "b"),
      "z3",
      textLine("cr ", "c"),
      "z3",
      textLine("co ", "d"),
      "z3",
      textLine("cp ", "e"),
      "z3",
      textLine("ct ", "f"),
      "z2",
      textLine("c2 ", "g"),
      "z2",
      textLine("cv ", "h"),
      "z2",
      textLine("cz ", "i"),
      "z2",
      textLine("ck ", "j"),
      "z2",
      textLine("ch ", "k"),
      "z2",
      textLine("ch ", "l"),
      "z2",
      textLine("ch ", "m"),
      "z2",
      textLine("ch ", "n")}},
    {"SingleTextWithAnEmptyString",
     R"(countline "0,0,0,1,"
        text cn=7 ly=2)",
     {"#plan.fgz", "ly2", "cn7", "z2", textLine("ch ", "")}},
    {"TextDifferences",
     R"(countline "0,0,0,2,"
        text x1=40 y1=5 x2=10 y2=5
        text x1=1.5 y1=-2 x2=3 y2=1
        string "\x90\x7d\"q\x01"
        string "")",
     {"#plan.fgz", "ly0", "cn0", "z2",
      "ch  4.000000E+0001  5.000000E+0000 -3.000000E+0001  0.000000E+0000 \"\x90\x7d\"q\x01", "z2",
      "ch  1.500000E+0000 -2.000000E+0000  1.500000E+0000  3.000000E+0000 \""}},
    {"FixedPointAndScaledValues",
     R"(countline "0,3,0,0,"
        circle fixed1=65536 fixed2=-65536 scaled=-32768 fixed3=98304
        circle fixed1=-2147483648 fixed2=2147483647 scaled=1 fixed3=80908614
        circle real1=1 real2=2 real3=3 scaled=10000 fixed1=1 fixed2=-1)",
     {"#plan.fgz", "ly0", "lc0", "lt0", "z2",
      "ci " +
          fields({Zero, Zero, Zero, One, "-1.000000E+0000", "-3.276800E+0000", " 1.500000E+0000"}),
      "z2",
      "ci " + fields({Zero, Zero, Zero, "-3.276800E+0004", " 3.276800E+0004", " 1.000000E-0004",
                      " 1.234568E+0003"}),
      "z2", "ci " + fields({One, Two, Three, " 1.525879E-0005", "-1.525879E-0005", One, Zero})}},
    {"CountsThatAddUpToZero",
     R"(countline "2,-2,0,0,"
        line x1=1
        line x1=2)",
     {"ly0", "lc0", "lt0", "z2", " " + fields({One, Zero, Zero, Zero}), "z2",
      " " + fields({Two, Zero, Zero, Zero})}},
    // The 16-bit sum of the counts wraps from -32769 to 32767: the header
    // line alone, since no count is above 0.
    {"CountsWhoseSumWrapsAbove0", R"(countline "-32768,-1,0,0,")", {"#plan.fgz"}},
    {"NegativeCountsWhoseSumWrapsAbove0", R"(countline "-32768,-32768,-32768,-1,")", {"#plan.fgz"}},
    {"EqualAttributesAndOneChange",
     R"(countline "3,0,0,0,"
        line lc=2 lt=1 ly=1
        line lc=2 lt=1 ly=1
        line lc=2 lt=9 ly=1)",
     {"#plan.fgz", "ly1", "lc2", "lt1", "z2", ZeroLine, "z2", ZeroLine, "lt9", "z2", ZeroLine}},
    {"LayerValuesInHexadecimal",
     R"(countline "0,0,4,0,"
        point ly=10 pn=255
        point ly=15
        point ly=16
        point ly=255)",
     // Keys: ly 255 is 65280, negative in 16 bits, so it comes first; then
     // ly 15 (3840), ly 16 (4096) and ly 10 with pn 255 (2560 + 4080).
     {"#plan.fgz", "lyff", "pn0", "z2", ZeroPoint, "lyf", "z2", ZeroPoint, "ly10", "z2", ZeroPoint,
      "lya", "pn255", "z2", ZeroPoint}},
    {"OrderingMergesAttributeCommands",
     R"(countline "4,0,0,0,"
        line x1=1 lc=1 lt=1
        line x1=2 lc=2 lt=1
        line x1=3 lc=1 lt=1
        line x1=4 lc=2 lt=1)",
     // Keys 17, 33, 17, 33: the third line moves up, the second behind it.
     {"#plan.fgz", "ly0", "lc1", "lt1", "z2", " " + fields({One, Zero, Zero, Zero}), "z2",
      " " + fields({Three, Zero, Zero, Zero}), "lc2", "z2", " " + fields({Two, Zero, Zero, Zero}),
      "z2", " " + fields({" 4.000000E+0000", Zero, Zero, Zero})}},
    {"EqualKeysDoNotKeepFileOrder",
     R"(countline "3,0,0,0,"
        line x1=1 lt=5
        line x1=2 lt=5
        line x1=3 lt=3)",
     {"#plan.fgz", "ly0", "lc0", "lt3", "z2", " " + fields({Three, Zero, Zero, Zero}), "lt5", "z2",
      " " + fields({Two, Zero, Zero, Zero}), "z2", " " + fields({One, Zero, Zero, Zero})}},
    {"TextsKeepTheirStringsWhenOrdered",
     R"(countline "0,0,0,2,"
        text cn=5
        text cn=1
        string "five"
        string "one")",
     {"#plan.fgz", "ly0", "cn1", "z2", textLine("ch ", "one"), "cn5", "z2",
      textLine("ch ", "five")}},
};

// A case shows as its name in the test's messages.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// The cases run as the suite Figures/Stream, so the plain tests below can use the name Stream
// without being mixed with this fixture.
class Stream : public ::testing::TestWithParam<StreamCase> {};

// Every case is run twice on the same figure, with standard output on a file and then on a pipe,
// and both must give the same bytes. The figure has to be called plan.fgz, since the # line of the
// expected streams carries that name.
TEST_P(Stream, IsWrittenByteForByte) {
  const StreamCase& c = GetParam();
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(c.description));
  const std::string expected = c.expected.empty() ? "" : joinLines(c.expected);
  const ProgramResult toFile = runToFile({dir.path(), {"plan"}});
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(toFile.output, expected);
  const ProgramResult toPipe = runToPipe({dir.path(), {"plan"}});
  EXPECT_EQ(toPipe.status, 0);
  EXPECT_EQ(toPipe.output, expected);
}

// The last argument names each test after its case, as in
// Figures/Stream.IsWrittenByteForByte/LineClasses, instead of by its index, so a case can be
// picked by name in a test filter.
INSTANTIATE_TEST_SUITE_P(Figures, Stream, ::testing::ValuesIn(streamCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The expected stream is taken by position, so WorkedExample must stay the first entry of
// streamCases.
TEST(Stream, TheShippedSampleIsTheWorkedExample) {
  ScratchDirectory dir;
  dir.write("plan.fgz", readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/plan.fgz"));
  const ProgramResult result = runToFile({dir.path(), {"plan"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, joinLines(streamCases[0].expected));
}

// The binary samples must equal what buildFigure makes of the .fig texts beside them, so a change
// to a description, to a sample or to the builder has to be carried through to the others.
TEST(Stream, TheShippedSamplesMatchTheirDescriptions) {
  for (const char* name : {"plan", "site"}) {
    const std::string base = std::string(FIGCONV_SOURCE_DIR) + "/examples/" + name;
    EXPECT_EQ(readBinary(base + ".fgz"), buildFigure(readFile(base + ".fig"))) << name;
  }
}

// The second sample uses every table; its stream was checked by hand against
// examples/site.fig (values, ordering of the keys, commands, Shift-JIS bytes).
TEST(Stream, TheSiteSampleShowsEveryTable) {
  // Some elements are written as several adjacent literals, which the compiler joins: a comma put
  // between the pieces would make two lines of one. A break also ends a hexadecimal escape, which
  // otherwise takes in every hex digit that follows. The point on layer 80 comes before the one on
  // layer 1 because its key, 128 * 256 + 9 * 16 = 32912, is -32624 as a signed 16-bit number,
  // below the 288 of ly1 with pn2.
  const std::vector<std::string> expected = {
      "#site.fgz",
      "ly1",
      "lc7",
      "lt1",
      "z2",
      "  0.000000E+0000  0.000000E+0000  2.505000E+0002  0.000000E+0000",
      "z2",
      "  2.505000E+0002  0.000000E+0000  2.505000E+0002 -1.202500E+0002",
      "ly2",
      "lc3",
      "lt2",
      "z3",
      "  1.000000E+0001  1.000000E+0001  6.000000E+0001  1.000000E+0001",
      "lt4",
      "z4",
      "  1.000000E+0001  2.000000E+0001  6.000000E+0001  2.000000E+0001",
      "ly1",
      "lc5",
      "lt1",
      "z2",
      "ci  1.250000E+0002 -6.000000E+0001  1.575000E+0001  1.500000E+0000 -1.000000E+0000  "
      "1.234500E+0000  3.276800E+0004",
      "ly3",
      "lc12",
      "z3",
      "ci  1.000000E-0003  3.402823E+0038  0.000000E+0000  1.234568E+0003  0.000000E+0000 "
      "-3.276800E+0000 -3.276800E+0004",
      "ly80",
      "pn9",
      "z4",
      "pt -5.000000E+0000  7.500000E+0000",
      "ly1",
      "pn2",
      "z2",
      "pt  5.000000E+0000  5.000000E+0000",
      "ly4",
      "cn1",
      "z3",
      "cs  2.000000E+0001  1.000000E+0002  6.000000E+0001  1.000000E+0001 \"\x90"
      "}\x96"
      "\xca"
      "",
      "z2",
      "ck  2.000000E+0001  9.000000E+0001  0.000000E+0000 -1.000000E+0001 \"\x95"
      "\\ A-1",
      "cn2",
      "z4",
      "ch  0.000000E+0000 -1.000000E+0001  3.000000E+0001  0.000000E+0000 \"say \"hi\""};
  ScratchDirectory dir;
  // The sample is copied into the scratch directory under its own name, because the stream's first
  // line repeats the name typed.
  dir.write("site.fgz", readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/site.fgz"));
  const ProgramResult result = runToFile({dir.path(), {"site"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, joinLines(expected));
}

}  // namespace
}  // namespace figtest
