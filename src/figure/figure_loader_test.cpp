/*
 * Checks the figure loader from its parsers up to whole loads, against a FakeSystem that holds
 * files in memory, records queries and opens, and can fail or interrupt the nth call of a kind.
 * buildFigure turns a short description into the bytes of a figure file, which a test adds under a
 * name that the loader's search tries. The tests then look at the tables, at the error left
 * pending in the IoState, or at the LoadOutcome. Expected values depend on the file's layout: two
 * header blocks of 200 bytes, the records, then the strings.
 */
#include "figure/figure_loader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_system.hpp"
#include "figure_builder.hpp"

namespace figconv {
namespace {

using figtest::buildFigure;
using figtest::FakeSystem;
using figtest::Operation;

// A header block that starts with the given text. The rest stays zero bytes, which hold no comma,
// so a count that the text does not end with a comma is missing.
std::array<std::uint8_t, HeaderBlockSize> headerWith(std::string_view countLine) {
  std::array<std::uint8_t, HeaderBlockSize> block{};
  for (std::size_t i = 0; i < countLine.size() && i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(countLine[i]);
  }
  return block;
}

// What a load leaves behind, for tests that look at the tables and the IoState; the LoadOutcome is
// dropped. Returning it moves just the pointer to the tables.
struct Loaded {
  std::unique_ptr<FigureTables> tables = std::make_unique<FigureTables>();
  IoState io;
};

Loaded load(FakeSystem& system, std::string_view argument = "plan") {
  Loaded loaded;
  loadFigure(system, loaded.io, argument, *loaded.tables);
  return loaded;
}

// The FakeSystem is gone when this returns, so a test can look at what was loaded but no longer at
// queries or opened files.
Loaded loadBytes(const std::vector<std::uint8_t>& bytes) {
  FakeSystem system;
  system.addFile("plan.fgz", bytes);
  return load(system);
}

// Built with the stored length, so zero bytes inside a string count. Strings are numbered from 1,
// like the records.
std::string stringAt(const FigureTables& tables, int i) {
  const TextString& s = tables.textStrings[static_cast<std::size_t>(i)];
  return std::string(reinterpret_cast<const char*>(s.bytes.data()), s.length);
}

// A number is taken modulo 2^16 and then read as signed: 40000 - 65536 = -25536, and 65537 leaves
// 1. The range is tested before that, on the digits without their sign: 2147483647 (0x7FFFFFFF)
// passes and gives -1, 2147483648 is refused and gives 0. Hexadecimal goes up to $FFFFFFFF. Blanks
// may stand before the sign, but not after it or after the digits, and a tab is no blank.
TEST(ParseCount, AcceptsTheNumberForms) {
  const struct {
    std::string field;
    std::int16_t count;
  } cases[] = {
      {"12", 12},
      {"  12", 12},
      {"12 ", 0},
      {"+7", 7},
      {"-2", -2},
      {"$1A", 26},
      {"$1a", 26},
      {"-$10", -16},
      {"$FFFF", -1},
      {"40000", -25536},
      {"65537", 1},
      {"2147483648", 0},
      {"2147483647", -1},
      {"1e3", 0},
      {"", 0},
      {"   ", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"-$", 0},
      {"$FFFFFFFF", -1},
      {"$100000000", 0},
      {"$0000000010", 16},
      {"007", 7},
      {"\t7", 0},
      {"3;0", 0},
      {"+-3", 0},
      {"$1G", 0},
      {"-32768", -32768},
      {"32768", -32768},
      {" -5", -5},
      {"- 5", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseCount(c.field), c.count) << "field \"" << c.field << "\"";
  }
}

// A count needs the comma after it: "5" alone gives four zeros. A field that is no number costs
// just its own count, since the fields after it are still found by their commas.
TEST(ParseCountLine, TakesFourCommaEndedFields) {
  const struct {
    std::string countLine;
    Counts counts;
  } cases[] = {
      {"2,0,1,1,", {2, 0, 1, 1}},
      {"3,0,0,0,", {3, 0, 0, 0}},
      {"-2,1,0,0,", {-2, 1, 0, 0}},
      {"1,2,3,4", {1, 2, 3, 0}},     // digits after the third comma but no fourth
      {"3;0,1,2,3,", {0, 1, 2, 3}},  // a first field with a semicolon is no number
      {"", {0, 0, 0, 0}},
      {"5", {0, 0, 0, 0}},
      {" 7, $a,-$1,+2,rest", {7, 10, -1, 2}},
      {",,,,", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Counts counts = parseCountLine(headerWith(c.countLine));
    EXPECT_EQ(counts.lines, c.counts.lines) << c.countLine;
    EXPECT_EQ(counts.circles, c.counts.circles) << c.countLine;
    EXPECT_EQ(counts.points, c.counts.points) << c.countLine;
    EXPECT_EQ(counts.texts, c.counts.texts) << c.countLine;
  }
}

// Tells apart the three ways to a count: a field that reads as 0 because it says 0, one that is no
// number, and one whose comma is absent. In the last row two values are out of range and "x" has
// no comma after it, so it is missing rather than notANumber.
TEST(ParseCountLine, TellsWhatStoodWhereEachCountBelongs) {
  constexpr CountField N = CountField::number, X = CountField::notANumber, M = CountField::missing;
  const struct {
    std::string countLine;
    std::array<CountField, 4> fields;
  } cases[] = {
      {"2,0,1,1,", {N, N, N, N}},   {"1,2,3,4", {N, N, N, M}},
      {"3;0,1,2,3,", {X, N, N, N}}, {"", {M, M, M, M}},
      {",, 0,-,", {X, X, N, X}},    {"99999999999,$100000000,$ff,x", {X, X, N, M}},
  };
  for (const auto& c : cases) {
    // Starts as four times number, the enumerator with value 0, so a missing found afterwards was
    // written by the call.
    std::array<CountField, 4> fields{};
    parseCountLine(headerWith(c.countLine), &fields);
    EXPECT_EQ(fields, c.fields) << c.countLine;
  }
}

// The device passes the search, which refuses just missing entries, directories and volume labels;
// it is the open that fails. The loader hands the reason on in the outcome.
TEST(LoadFigure, TellsAPathThatIsNoRegularFile) {
  FakeSystem system;
  system.addDevice("plan.fgz");
  IoState io;
  FigureTables tables;
  const LoadOutcome outcome = loadFigure(system, io, "plan", tables);
  EXPECT_EQ(outcome.result, LoadResult::notOpened);
  EXPECT_TRUE(outcome.notRegularFile);
  EXPECT_EQ(outcome.openError, 5);
}

TEST(ParseCountLine, LooksAtTheFirstHundredBytesOnly) {
  // 98 blanks and "9" fill bytes 1 to 99 and the comma is byte 100; the
  // next field's comma lies beyond the count line, so that field is absent.
  std::string line(98, ' ');
  // The 8, 7 and 6 lie inside the 200-byte block but past its first 100 bytes, which are what the
  // parser looks at. The 98 blanks are skipped as leading blanks of the first field.
  line += "9,8,7,6,";
  const Counts counts = parseCountLine(headerWith(line));
  EXPECT_EQ(counts.lines, 9);
  EXPECT_EQ(counts.circles, 0);
  EXPECT_EQ(counts.points, 0);
}

// The number and a "_" are cut to two characters: 1 gives "1_", 10 gives "10_" and then "10". Each
// name is thus 8 characters long.
TEST(SearchDirName, NumbersTheDirectories) {
  EXPECT_EQ(searchDirName(1), "ZUKEI_1_");
  EXPECT_EQ(searchDirName(9), "ZUKEI_9_");
  EXPECT_EQ(searchDirName(10), "ZUKEI_10");
  EXPECT_EQ(searchDirName(99), "ZUKEI_99");
}

TEST(LocateFigure, PrefersTheCurrentDirectory) {
  FakeSystem system;
  system.addFile("plan.fgz", {});
  system.addFile("ZUKEI_1_\\plan.fgz", {});
  IoState io;
  EXPECT_EQ(locateFigure(system, io, "plan.fgz"), "plan.fgz");
  // A single query: the search ends at the first candidate that passes, and the copy in ZUKEI_1_
  // is not asked for.
  EXPECT_EQ(system.queries, std::vector<std::string>{"plan.fgz"});
}

TEST(LocateFigure, TriesTheNumberedDirectoriesInOrder) {
  FakeSystem system;
  system.addFile("ZUKEI_10\\plan.fgz", {});
  system.addFile("ZUKEI_1\\plan.fgz", {});  // a lone "1" is never a search directory
  IoState io;
  EXPECT_EQ(locateFigure(system, io, "plan.fgz"), "ZUKEI_10\\plan.fgz");
  std::vector<std::string> expected;
  // The bare name comes up again before each directory, because locateFigure runs a whole search
  // per directory and each search tests the path itself first. Reaching the tenth directory
  // therefore takes 20 queries.
  for (int i = 1; i <= 10; ++i) {
    expected.push_back("plan.fgz");
    expected.push_back(searchDirName(i) + "\\plan.fgz");
  }
  EXPECT_EQ(system.queries, expected);
}

// An entry that exists but is a directory does not end the search; it counts as one more candidate
// that failed.
TEST(LocateFigure, PassesOverADirectoryWithTheFiguresName) {
  FakeSystem system;
  system.addDirectory("plan.fgz");
  system.addFile("ZUKEI_2_\\plan.fgz", {});
  IoState io;
  EXPECT_EQ(locateFigure(system, io, "plan.fgz"), "ZUKEI_2_\\plan.fgz");
}

TEST(LocateFigure, AFailedSearchMakes198Queries) {
  FakeSystem system;
  IoState io;
  EXPECT_EQ(locateFigure(system, io, "plan.fgz"), "");
  // 99 directories, each with the bare name and the name inside the directory: 2 * 99.
  EXPECT_EQ(system.queries.size(), 198u);
  EXPECT_EQ(system.queries.back(), "ZUKEI_99\\plan.fgz");
}

TEST(LocateFigure, PutsTheDirectoryInFrontOfTheWholeArgument) {
  FakeSystem system;
  system.addFile("ZUKEI_3_\\sub\\plan.fgz", {});
  IoState io;
  EXPECT_EQ(locateFigure(system, io, "sub\\plan.fgz"), "ZUKEI_3_\\sub\\plan.fgz");
}

// "A:" and "B\" already end in a separator and get no further "\", while "C" and "D" do. For the
// double-byte entry the loader judges by the lead byte 0x95, so a "\" is added after the pair.
TEST(SearchFile, SplitsTheListAtSemicolonsAndKeepsDoubleByteCharacters) {
  FakeSystem system;
  IoState io;
  // 0x95 0x5C is one double-byte character: its 0x5C is not a trailing "\".
  const std::string list = std::string("A:;B\\;C;") + "\x95\x5c" + ";D";
  EXPECT_EQ(searchFile(system, io, "f", list), "");
  const std::vector<std::string> expected = {"f", "A:f", "B\\f", "C\\f", "\x95\x5c\\f", "D\\f"};
  EXPECT_EQ(system.queries, expected);
}

// The ending is added even to an argument that already has it, and the case is kept. The name is
// set before the search, so it is there although no file was found.
TEST(LoadFigure, FormsTheNameAsTyped) {
  FakeSystem system;
  Loaded loaded = load(system, "Plan.fgz");
  EXPECT_EQ(loaded.tables->figureName, "Plan.fgz.fgz");
  EXPECT_EQ(loaded.tables->lineCount, 0);
}

TEST(LoadFigure, ANameOver255BytesIsNotLookedFor) {
  FakeSystem system;
  const std::string argument(252, 'a');  // 256 bytes with ".fgz"
  system.addFile(argument + ".fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
  Loaded loaded = load(system, argument);
  // The file exists under the long name, so an empty list of queries shows that the length is
  // tested before the search starts. The limit is inclusive: 251 + 4 = 255 bytes still load.
  EXPECT_TRUE(system.queries.empty());
  EXPECT_EQ(loaded.tables->lineCount, 0);

  FakeSystem fits;
  const std::string shorter(251, 'a');  // exactly 255 bytes
  fits.addFile(shorter + ".fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
  EXPECT_EQ(load(fits, shorter).tables->lineCount, 1);
}

// The offsets follow from the sizes: 400 bytes of header blocks, two lines of 22 bytes end at 444,
// a point of 12 at 456, a text of 24 at 480.
TEST(LoadFigure, ReadsRecordsAtTheirOffsets) {
  // Counts 2, 0, 1, 1: the point starts at 444, the text at 456, the strings at 480.
  Loaded loaded = loadBytes(buildFigure(R"(
    countline "2,0,1,1,"
    line x1=1 lt=1
    line x1=2 lt=2
    point x=3 pn=7 ly=4
    text x1=5 cn=9 offset=0
    string "XY"
  )"));
  const FigureTables& t = *loaded.tables;
  EXPECT_EQ(loaded.io.pendingIoError, 0);
  EXPECT_EQ(t.lineCount, 2);
  EXPECT_EQ(t.pointCount, 1);
  EXPECT_EQ(t.textCount, 1);
  // Coordinates are compared as the bits of an IEEE single: 0x3F800000 is 1.0, 0x40400000 is 3.0
  // and 0x40A00000 is 5.0.
  EXPECT_EQ(t.lines[1].x1(), 0x3F800000u);
  EXPECT_EQ(t.lines[2].lt(), 2);
  EXPECT_EQ(t.points[1].x(), 0x40400000u);
  EXPECT_EQ(t.points[1].pn(), 7);
  EXPECT_EQ(t.points[1].ly(), 4);
  EXPECT_EQ(t.texts[1].x1(), 0x40A00000u);
  EXPECT_EQ(t.texts[1].cn(), 9);
  EXPECT_EQ(stringAt(t, 1), "XY");
}

// The loop over records 1 to -3 does not run, so the circle is read right after the header blocks.
// The table's count keeps the -3 as it was parsed.
TEST(LoadFigure, ANegativeCountContributesNoBytes) {
  Loaded loaded = loadBytes(buildFigure(R"(
    countline "-3,1,0,0,"
    circle real1=1 fixed1=65536 scaled=5 ly=2
  )"));
  const FigureTables& t = *loaded.tables;
  EXPECT_EQ(loaded.io.pendingIoError, 0);
  EXPECT_EQ(t.lineCount, -3);
  EXPECT_EQ(t.circleCount, 1);
  EXPECT_EQ(t.circles[1].real1(), 0x3F800000u);
  EXPECT_EQ(t.circles[1].fixed1(), 65536);
  EXPECT_EQ(t.circles[1].scaled(), 5);
  EXPECT_EQ(t.circles[1].ly(), 2);
}

// With no texts the string section is not entered, and nothing is asked for past byte 400, so no
// short read is left pending.
TEST(LoadFigure, AnEmptyFigureOf400Bytes) {
  Loaded loaded = loadBytes(buildFigure("countline \"0,0,0,0,\""));
  EXPECT_EQ(loaded.io.pendingIoError, 0);
  EXPECT_EQ(loaded.tables->lineCount + loaded.tables->circleCount + loaded.tables->pointCount +
                loaded.tables->textCount,
            0);
}

// For string 1 last = 5 - 2 = 3, which gives bytes 0 to 3. For string 2 last = 6 - 2 = 4 lies
// below its first byte 5, so it is empty, yet its terminator is still read.
TEST(LoadFigure, StringsFollowTheOffsets) {
  // Offsets 0, 5, 6: 4 bytes and a terminator, a terminator alone, then the
  // rest of the file less its last byte.
  Loaded loaded = loadBytes(buildFigure(R"(
    countline "0,0,0,3,"
    text offset=0
    text offset=5
    text offset=6
    bytes "abcd|"
    bytes "|"
    bytes "the last one|"
  )"));
  const FigureTables& t = *loaded.tables;
  EXPECT_EQ(loaded.io.pendingIoError, 0);
  EXPECT_EQ(stringAt(t, 1), "abcd");
  EXPECT_EQ(stringAt(t, 2), "");
  EXPECT_EQ(stringAt(t, 3), "the last one");
}

// Offsets serve to work out lengths; the reader does not seek by them. String 1 has last = 4 - 2 =
// 2, below 10, so it is empty and takes one "|". String 2 runs from 4 to 9 - 2 = 7, the four bytes
// that come next in the file.
TEST(LoadFigure, DecreasingOffsetsGiveAnEmptyStringAndOneTerminator) {
  Loaded loaded = loadBytes(buildFigure(R"(
    countline "0,0,0,3,"
    text offset=10
    text offset=4
    text offset=9
    bytes "|abcd|rest|"
  )"));
  const FigureTables& t = *loaded.tables;
  EXPECT_EQ(stringAt(t, 1), "");
  EXPECT_EQ(stringAt(t, 2), "abcd");
  EXPECT_EQ(stringAt(t, 3), "rest");
}

TEST(LoadFigure, OffsetsWrapAroundIn16Bits) {
  // A next offset of -32768 gives last = 32766: from 32760 that is 7 bytes.
  Loaded loaded = loadBytes(buildFigure(R"(
    countline "0,0,0,2,"
    text offset=32760
    text offset=-32768
    bytes "1234567|"
    bytes "end|"
  )"));
  EXPECT_EQ(stringAt(*loaded.tables, 1), "1234567");
  EXPECT_EQ(stringAt(*loaded.tables, 2), "end");
}

// The first string runs from first = offset 1 to last = offset 2 - 2 (both
// signed 16-bit, the subtraction wrapping) and is empty unless first <= last
// as signed numbers; the second string is the rest of the section less its
// last byte.
TEST(LoadFigure, OffsetsAcrossTheSignBoundary) {
  const struct {
    int first;
    int next;
    std::string firstString;
    std::string secondString;
  } cases[] = {
      // last = -32762, below first: only the terminator "0" is consumed.
      {32760, -32760, "", "123456789abcdefghi"},
      // last = -32769 wraps to 32767: 8 bytes.
      {32760, -32767, "01234567", "9abcdefghi"},
      // last = -32770 wraps to 32766, one below first.
      {32767, -32768, "", "123456789abcdefghi"},
      {32766, -32768, "0", "23456789abcdefghi"},
      // Both offsets negative: last = -32762, 7 bytes from -32768.
      {-32768, -32760, "0123456", "89abcdefghi"},
      // Up to the largest offset and beyond the smallest one.
      {32765, 32767, "0", "23456789abcdefghi"},
  };
  // In each row the 20 bytes add up: the first string, one terminator, the second string and the
  // file's last byte. For 32760 and -32767 that is 8 + 1 + 10 + 1.
  for (const auto& c : cases) {
    Loaded loaded = loadBytes(buildFigure(
        "countline \"0,0,0,2,\"\ntext offset=" + std::to_string(c.first) +
        "\ntext offset=" + std::to_string(c.next) + "\nbytes \"0123456789abcdefghij\"\n"));
    EXPECT_EQ(loaded.io.pendingIoError, 0) << c.first << " " << c.next;
    EXPECT_EQ(stringAt(*loaded.tables, 1), c.firstString) << c.first << " " << c.next;
    EXPECT_EQ(stringAt(*loaded.tables, 2), c.secondString) << c.first << " " << c.next;
  }
}

TEST(LoadFigure, OffsetsOneApartAtTheBottomGiveTheLongestString) {
  // From -32768 to -32767: last = -32769 wraps to 32767, so the first string
  // has 65536 bytes, of which it keeps 255.
  std::string longText;
  // The string is longer than the reader's 32768-byte buffer, so skipping its dropped part crosses
  // refills. "end" comes out right just when all 65536 bytes and the terminator were consumed.
  for (int i = 0; i < 65536; ++i) longText.push_back(static_cast<char>('a' + i % 26));
  Loaded loaded =
      loadBytes(buildFigure("countline \"0,0,0,2,\"\ntext offset=-32768\n"
                            "text offset=-32767\nbytes \"" +
                            longText + "|end|\"\n"));
  EXPECT_EQ(loaded.io.pendingIoError, 0);
  EXPECT_EQ(stringAt(*loaded.tables, 1), longText.substr(0, 255));
  EXPECT_EQ(stringAt(*loaded.tables, 2), "end");
}

// Offset 301 stands for 300 bytes and a terminator: 255 are kept and 45 skipped, and "next" shows
// that the reader is still in step. The third string is the last one, which is cut by other code,
// since its length comes from the end of the file and not from an offset.
TEST(LoadFigure, OverlongStringsKeepTheirFirst255Bytes) {
  std::string longText;
  for (int i = 0; i < 300; ++i) longText.push_back(static_cast<char>('A' + i % 26));
  Loaded loaded = loadBytes(
      buildFigure("countline \"0,0,0,3,\"\ntext offset=0\ntext offset=301\ntext offset=306\n"
                  "string \"" +
                  longText + "\"\nstring \"next\"\nstring \"" + longText + "\"\n"));
  const FigureTables& t = *loaded.tables;
  EXPECT_EQ(stringAt(t, 1), longText.substr(0, 255));
  EXPECT_EQ(stringAt(t, 2), "next");
  EXPECT_EQ(stringAt(t, 3), longText.substr(0, 255));
  EXPECT_EQ(loaded.io.pendingIoError, 0);
}

TEST(LoadFigure, StringsKeepEmbeddedZeroBytes) {
  Loaded loaded = loadBytes(buildFigure(R"(
    countline "0,0,0,2,"
    text offset=0
    text offset=5
    bytes "a\0b\0|"
    bytes "\0\0x\0"
  )"));
  // The lengths 4 and 3 must be given: built from the literal alone, the expected strings would
  // end at their first zero byte.
  EXPECT_EQ(stringAt(*loaded.tables, 1), std::string("a\0b\0", 4));
  EXPECT_EQ(stringAt(*loaded.tables, 2), std::string("\0\0x", 3));
}

// The end-of-file test holds before a single string byte is read. That gives an empty last string,
// not a short read, because the loader asks for the end before it asks for bytes.
TEST(LoadFigure, OneTextWhoseFileEndsAfterItsRecord) {
  Loaded loaded = loadBytes(buildFigure("countline \"0,0,0,1,\"\ntext cn=1\n"));
  EXPECT_EQ(loaded.tables->textCount, 1);
  EXPECT_EQ(stringAt(*loaded.tables, 1), "");
  EXPECT_EQ(loaded.io.pendingIoError, 0);
}

// Two lines end at 400 + 2 * 22 = 444, so the second one lacks 4 bytes. lineCount stays 2, as the
// count line says; the pending error is what tells of the cut.
TEST(LoadFigure, AShortReadLeaves100Pending) {
  Loaded loaded = loadBytes(buildFigure(R"(
    countline "2,0,0,0,"
    line x1=1
    line x1=2
    truncate 440
  )"));
  EXPECT_EQ(loaded.tables->lineCount, 2);
  EXPECT_EQ(loaded.io.pendingIoError, ShortReadError);
}

// The first header block already comes up short, so the second is not read and stays zero. Without
// commas its four counts are 0.
TEST(LoadFigure, AFileOf150BytesIsEmpty) {
  std::vector<std::uint8_t> bytes(150, 'x');
  Loaded loaded = loadBytes(bytes);
  EXPECT_EQ(loaded.io.pendingIoError, ShortReadError);
  EXPECT_EQ(loaded.tables->lineCount, 0);
  EXPECT_EQ(loaded.tables->textCount, 0);
}

TEST(LoadFigure, CountsComeFromAPartlyReadSecondHeader) {
  // 220 bytes: the second header block holds only "1,2,3," and zeros.
  Loaded loaded = loadBytes(buildFigure("countline \"1,2,3,4,\"\ntruncate 206\n"));
  // Bytes 200 to 205 are "1,2,3,", and what a short read did deliver is still parsed. The fourth
  // count has no comma in the zeros that follow and reads as 0.
  EXPECT_EQ(loaded.tables->lineCount, 1);
  EXPECT_EQ(loaded.tables->circleCount, 2);
  EXPECT_EQ(loaded.tables->pointCount, 3);
  EXPECT_EQ(loaded.tables->textCount, 0);
  EXPECT_EQ(loaded.io.pendingIoError, ShortReadError);
}

// The loader moves a failed open's number into the outcome and clears the pending error, so the
// run goes on with counts of 0. It does not go back to the search for the copy in ZUKEI_1_.
TEST(LoadFigure, AFailedOpenIsSilentAndEndsTheSearch) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
  system.addFile("ZUKEI_1_\\plan.fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
  system.failAt(Operation::open, 1, 5);
  Loaded loaded = load(system);
  EXPECT_EQ(loaded.io.pendingIoError, 0);
  EXPECT_EQ(loaded.tables->lineCount, 0);
  EXPECT_EQ(system.opened, std::vector<std::string>{"plan.fgz"});
}

TEST(LoadFigure, FailedReadsAndClosesLeaveTheSystemsNumber) {
  // The text is needed for the endOfFile fault: the end is asked for while the last string is
  // read, once the buffer is used up. A figure without texts would not reach that call.
  const auto bytes = buildFigure("countline \"1,0,0,1,\"\nline\ntext\nstring \"abc\"\n");
  const struct {
    Operation operation;
    int nth;
  } faults[] = {{Operation::read, 1}, {Operation::close, 1}, {Operation::endOfFile, 1}};
  for (const auto& fault : faults) {
    FakeSystem system;
    system.addFile("plan.fgz", bytes);
    system.failAt(fault.operation, fault.nth, 162);
    Loaded loaded = load(system);
    EXPECT_EQ(loaded.io.pendingIoError, 162) << static_cast<int>(fault.operation);
    // The loader closes the file after a failed read or end-of-file test as well, not just after a
    // complete load.
    EXPECT_EQ(system.openFiles, 0) << "the file is closed";
  }
}

// The third query is the bare name's second turn, after "plan.fgz" and the one in ZUKEI_1_. The
// search stops there, before ZUKEI_5_, and nothing is opened.
TEST(LoadFigure, StopsAtTheUsersInterrupt) {
  FakeSystem system;
  system.addFile("ZUKEI_5_\\plan.fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
  system.interruptAt(Operation::query, 3);
  Loaded loaded = load(system);
  EXPECT_TRUE(loaded.io.interrupted);
  EXPECT_EQ(system.queries.size(), 3u);
  EXPECT_TRUE(system.opened.empty());
}

// 32767 is the largest count that 16 signed bits hold. The records span 720874 bytes, many times
// the reader's buffer, and some of them lie across two refills. The last one is written with i =
// 32766, hence its lt of 254.
TEST(LoadFigure, ReadsTheFullCapacity) {
  std::string description = "countline \"32767,0,0,0,\"\n";
  for (int i = 0; i < 32767; ++i) description += "line lt=" + std::to_string(i % 256) + "\n";
  Loaded loaded = loadBytes(buildFigure(description));
  EXPECT_EQ(loaded.tables->lineCount, 32767);
  EXPECT_EQ(loaded.tables->lines[32767].lt(), 32766 % 256);
  EXPECT_EQ(loaded.io.pendingIoError, 0);
}

}  // namespace
}  // namespace figconv

namespace figconv {
namespace {

using figtest::buildFigure;
using figtest::FakeSystem;
using figtest::Operation;

// ---------------------------------------------------------------------------
// What the loader says about a load

struct Outcome {
  std::unique_ptr<FigureTables> tables = std::make_unique<FigureTables>();
  LoadOutcome load;
  std::uint16_t pending = 0;  // the error left pending
};

// Runs a load and keeps its LoadOutcome together with the error left pending, so that a test can
// compare the two. The IoState itself ends with the call.
Outcome outcomeOf(FakeSystem& system, const std::string& argument = "plan") {
  Outcome outcome;
  IoState io;
  outcome.load = loadFigure(system, io, argument, *outcome.tables);
  outcome.pending = io.pendingIoError;
  return outcome;
}

// One damaged or complete figure and what the loader must say of it. counts is what the count line
// announces, present what was wholly read; stoppedAt counts records and strings from 1 and is 0
// for a header block.
struct OutcomeCase {
  const char* what;
  std::string description;
  LoadResult result;
  Counts counts;
  Counts present;
  FilePart stoppedIn;
  std::size_t stoppedAt;
  std::uint16_t error;
};

// The two texts go into each message, since a failure in here is reported at this function's lines
// and would not otherwise name the case.
void expectCounts(const Counts& actual, const Counts& expected, const char* what,
                  const char* which) {
  EXPECT_EQ(actual.lines, expected.lines) << what << ", " << which << " lines";
  EXPECT_EQ(actual.circles, expected.circles) << what << ", " << which << " circles";
  EXPECT_EQ(actual.points, expected.points) << what << ", " << which << " points";
  EXPECT_EQ(actual.texts, expected.texts) << what << ", " << which << " texts";
}

TEST(LoadOutcome, SaysWhatWasReadAndWhereReadingStopped) {
  // Some cuts worked out: at 420 the second point has 8 of its 12 bytes, since the first ends at
  // 412. The second string runs from 5 to 9 - 2 = 7, three bytes, of which the file has "xy". At
  // 203 the count line is "1,0": the 1 has its comma and counts, the 0 does not, and no line is
  // read because the reader has stopped. A negative count leaves 0 in present.
  const OutcomeCase cases[] = {
      {"complete",
       "countline \"2,1,0,0,\"\nline\nline\ncircle\n",
       LoadResult::read,
       {2, 1, 0, 0},
       {2, 1, 0, 0},
       FilePart::none,
       0,
       0},
      {"cut in the third line",
       "countline \"3,0,0,0,\"\nline\nline\nbytes \"abc\"\n",
       LoadResult::read,
       {3, 0, 0, 0},
       {2, 0, 0, 0},
       FilePart::lines,
       3,
       ShortReadError},
      {"cut in the first circle",
       "countline \"-2,2,0,0,\"\nbytes \"xyz\"\n",
       LoadResult::read,
       {-2, 2, 0, 0},
       {0, 0, 0, 0},
       FilePart::circles,
       1,
       ShortReadError},
      {"cut in a point",
       "countline \"0,0,2,0,\"\npoint\ntruncate 420\n",
       LoadResult::read,
       {0, 0, 2, 0},
       {0, 0, 1, 0},
       FilePart::points,
       2,
       ShortReadError},
      {"cut in the second string",
       "countline \"0,0,0,3,\"\ntext offset=0\ntext offset=5\ntext offset=9\n"
       "bytes \"abcd\\0xy\"\n",
       LoadResult::read,
       {0, 0, 0, 3},
       {0, 0, 0, 3},
       FilePart::strings,
       2,
       ShortReadError},
      {"150 bytes",
       "countline \"1,0,0,0,\"\ntruncate 150\n",
       LoadResult::read,
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       FilePart::headerBlockA,
       0,
       ShortReadError},
      {"cut in the count line",
       "countline \"1,0,0,0,\"\ntruncate 203\n",
       LoadResult::read,
       {1, 0, 0, 0},
       {0, 0, 0, 0},
       FilePart::headerBlockB,
       0,
       ShortReadError},
  };
  for (const OutcomeCase& c : cases) {
    FakeSystem system;
    const std::vector<std::uint8_t> bytes = buildFigure(c.description);
    system.addFile("plan.fgz", bytes);
    const Outcome loaded = outcomeOf(system);
    const LoadOutcome& outcome = loaded.load;
    EXPECT_EQ(outcome.result, c.result) << c.what;
    EXPECT_EQ(outcome.path, "plan.fgz") << c.what;
    EXPECT_EQ(outcome.fileSize, static_cast<std::int64_t>(bytes.size())) << c.what;
    expectCounts(outcome.counts, c.counts, c.what, "counts");
    expectCounts(outcome.present, c.present, c.what, "present");
    EXPECT_EQ(outcome.stoppedIn, c.stoppedIn) << c.what;
    EXPECT_EQ(outcome.stoppedAt, c.stoppedAt) << c.what;
    EXPECT_EQ(outcome.error, c.error) << c.what;
    // The loader copies the pending number into the outcome at its end, so the two must agree,
    // also when both are 0.
    EXPECT_EQ(outcome.error, loaded.pending) << c.what;
    if (c.stoppedIn == FilePart::none) {
      EXPECT_EQ(outcome.bytesRead, bytes.size()) << c.what;
    }
    const std::string countLine(reinterpret_cast<const char*>(outcome.countLine.data()), 8);
    // The count line starts at byte 200. Files of 150 and 203 bytes are left out, as the range up
    // to 208 would run past the end of their bytes.
    if (bytes.size() >= 208) {
      EXPECT_EQ(countLine, std::string(bytes.begin() + 200, bytes.begin() + 208)) << c.what;
    }
  }
}

TEST(LoadOutcome, CountsTheStringSectionsDamage) {
  // String 1 runs 299 bytes (cut to 255), string 2's next offset goes back
  // (empty), string 3 is the last and runs to the end of the file less one.
  std::string description =
      "countline \"0,0,0,3,\"\ntext offset=0\ntext offset=300\ntext offset=10\n";
  description += "bytes \"" + std::string(299, 'a') + "\"\nbytes \"\\0\"\nbytes \"\\0\"\n";
  description += "bytes \"" + std::string(260, 'c') + "\\0\"\n";
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(description));
  const Outcome loaded = outcomeOf(system);
  const LoadOutcome& outcome = loaded.load;
  const FigureTables* const tables = loaded.tables.get();
  EXPECT_EQ(outcome.error, 0);
  EXPECT_EQ(outcome.strings.read, 3u);
  EXPECT_EQ(outcome.strings.cut, 2u);
  EXPECT_EQ(outcome.strings.notIncreasing, 1u);
  // 299 bytes lose 44 and 260 lose 5, so 49 in all. The last string's own final byte is its
  // terminator and is not counted as dropped.
  EXPECT_EQ(outcome.strings.droppedBytes, (299u - 255u) + (260u - 255u));
  EXPECT_EQ(tables->textStrings[2].length, 0);
  EXPECT_EQ(tables->textStrings[3].length, 255);
}

TEST(LoadOutcome, WhenNothingIsRead) {
  FakeSystem none;
  EXPECT_EQ(outcomeOf(none).load.result, LoadResult::notFound);

  FakeSystem refusing;
  refusing.addFile("plan.fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
  refusing.failAt(Operation::open, 1, 5);
  const LoadOutcome notOpened = outcomeOf(refusing).load;
  EXPECT_EQ(notOpened.result, LoadResult::notOpened);
  // The path is kept although the open failed, so that whoever explains the run can name the file.
  EXPECT_EQ(notOpened.path, "plan.fgz");
  EXPECT_EQ(notOpened.openError, 5);
  EXPECT_EQ(notOpened.counts.lines, 0);

  FakeSystem any;
  EXPECT_EQ(outcomeOf(any, std::string(252, 'n')).load.result, LoadResult::nameTooLong);
  EXPECT_TRUE(any.queries.empty());
}

// Keeps the observer's calls in their order, so that a whole search can be compared with a list.
struct Candidates : SearchObserver {
  std::vector<std::pair<std::string, CandidateVerdict>> tested;
  void candidateTested(const std::string& path, CandidateVerdict verdict) override {
    tested.emplace_back(path, verdict);
  }
};

TEST(LoadOutcome, TheObserverHearsOfEveryCandidateAndItsVerdict) {
  FakeSystem system;
  system.addDirectory("plan.fgz");
  system.addFile("ZUKEI_2_\\plan.fgz", buildFigure("countline \"0,0,0,0,\"\n"));
  IoState io;
  auto tables = std::make_unique<FigureTables>();
  Candidates candidates;
  const LoadOutcome outcome = loadFigure(system, io, "plan", *tables, &candidates);
  EXPECT_EQ(outcome.path, "ZUKEI_2_\\plan.fgz");
  const std::vector<std::pair<std::string, CandidateVerdict>> expected = {
      {"plan.fgz", CandidateVerdict::directory},
      {"ZUKEI_1_\\plan.fgz", CandidateVerdict::missing},
      {"plan.fgz", CandidateVerdict::directory},
      {"ZUKEI_2_\\plan.fgz", CandidateVerdict::accepted},
  };
  EXPECT_EQ(candidates.tested, expected);
  // One call of the observer per query of the system, repeated candidates included: "plan.fgz" is
  // tested, and reported, once for each directory tried.
  EXPECT_EQ(candidates.tested.size(), system.queries.size());
}

// Storage follows the figure: nothing for no figure, and no more than what
// the file holds for one that announces more.
TEST(LoadFigure, TablesGrowOnlyToWhatTheFileHolds) {
  FakeSystem system;
  system.addFile("plan.fgz",
                 buildFigure("countline \"32767,32767,32767,32767,\"\nline\nline\ntruncate 440\n"));
  auto tables = std::make_unique<FigureTables>();
  IoState io;
  loadFigure(system, io, "none", *tables);
  EXPECT_EQ(tables->lines.capacity(), 0u);
  EXPECT_EQ(tables->textStrings.capacity(), 0u);
  // Loads into the tables that the failed search left empty. Of the 440 bytes 40 follow the header
  // blocks: one line of 22 and 18 bytes of the next. The reader stops there, so the later tables
  // and the strings get no storage although the count line announces 32767 of each.
  const LoadOutcome outcome = loadFigure(system, io, "plan", *tables);
  EXPECT_EQ(outcome.present.lines, 1);
  EXPECT_LT(tables->lines.size(), 1000u);
  EXPECT_EQ(tables->circles.capacity(), 0u);
  EXPECT_EQ(tables->textStrings.capacity(), 0u);
}

}  // namespace
}  // namespace figconv

namespace figconv {
namespace {

// A load that reads only what the stream needs keeps what figconv's whole
// read gives, whatever the length of the last string, and stops reading a
// long one soon after its 255th byte.
TEST(LoadOpenFigure, ReadingWhatTheStreamNeedsKeepsTheWholeReadsResult) {
  // The lengths lie on both sides of the 255 bytes that a string keeps, and the two largest also
  // go past the reader's 32768-byte buffer, where the two extents begin to read different amounts.
  for (const std::size_t tail :
       std::vector<std::size_t>{0, 1, 2, 255, 256, 257, 258, 40000, 1000000}) {
    std::vector<std::uint8_t> bytes =
        figtest::buildFigure("countline \"2,0,0,2,\"\nline\nline\ntext\ntext\nstring \"AB\"\n");
    bytes.insert(bytes.end(), tail, 'x');
    // Each load gets a system, tables and IoState of its own, so neither can affect the other. The
    // file is opened here, without a search, and loadOpenFigure closes it.
    const auto loadWith = [&](ReadExtent extent, std::uint64_t& bytesRead, bool& cut) {
      figtest::FakeSystem system;
      system.addFile("plan.fgz", bytes);
      const OpenResult opened = system.openForReading("plan.fgz");
      EXPECT_EQ(opened.error, 0);
      auto tables = std::make_unique<FigureTables>();
      IoState io;
      const LoadOutcome outcome =
          loadOpenFigure(system, io, opened.handle, "plan", "plan.fgz", *tables, extent);
      bytesRead = outcome.bytesRead;
      cut = outcome.strings.cut > 0;
      EXPECT_EQ(io.pendingIoError, 0) << tail;
      EXPECT_EQ(tables->textCount, 2) << tail;
      return stringAt(*tables, 1) + "|" + stringAt(*tables, 2);
    };
    std::uint64_t wholeBytes = 0;
    std::uint64_t neededBytes = 0;
    bool wholeCut = false;
    bool neededCut = false;
    // The two loads are arguments of one macro and may run in either order; their byte counts and
    // cut flags are looked at after both are done.
    EXPECT_EQ(loadWith(ReadExtent::whatTheStreamNeeds, neededBytes, neededCut),
              loadWith(ReadExtent::wholeFile, wholeBytes, wholeCut))
        << tail;
    EXPECT_EQ(neededCut, wholeCut) << tail;
    EXPECT_EQ(wholeBytes, bytes.size()) << tail;
    // The bound is two buffers of 32768 bytes. For the tail of 1000000 bytes it shows that the
    // load stopped early, while the short files may be read to their end.
    EXPECT_LE(neededBytes, std::min<std::uint64_t>(bytes.size(), 65536)) << tail;
  }
}

}  // namespace
}  // namespace figconv
