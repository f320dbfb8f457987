// Figure files cut at every length from 0 to their full size. A cut file is
// still a figure file: its counts are what its count line holds as far as it
// goes, and its last string runs to its end. So each length gives exactly
// one of: nothing (no positive count could be read), only the report 100
// (the file ends before all that its counts announce), or the whole stream of
// the figure as cut, which differs from the full file's only in the last
// string. Never part of a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "figure_builder.hpp"
#include "robustness_support.hpp"

namespace figtest::robust {
namespace {

struct CountField {
  std::size_t comma;  // offset of the "," that ends it, within the count line
  bool positive;
};

// A figure with what its layout tells: where each count's field ends, where
// the records end (400 + the records' sizes), how many bytes the strings
// before the last one take (with their terminators), and its last string.
struct CutFixture {
  std::string name;
  std::string description;
  std::vector<CountField> fields;
  std::size_t recordsEnd;
  std::size_t earlierStrings;
  bool hasTexts;
  std::string lastString;  // as in the file, before its terminator
};

const std::vector<CutFixture>& cutFixtures() {
  static const std::vector<CutFixture> all = {
      // "2,0,0,1,": 2 lines and 1 text, 400 + 44 + 24.
      {"plan",
       sampleDescription("plan"),
       {{1, true}, {3, false}, {5, false}, {7, true}},
       468,
       0,
       true,
       "ABC"},
      // "4,2,2,3,": 400 + 88 + 64 + 24 + 72; strings of 4 and 6 bytes before the last.
      {"site",
       sampleDescription("site"),
       {{1, true}, {3, true}, {5, true}, {7, true}},
       648,
       5 + 7,
       true,
       "say \"hi\""},
      // Lines, a circle and a point only: 400 + 44 + 32 + 12.
      {"noTexts",
       "countline \"2,1,1,0,\"\nline x1=1 lc=2\nline x2=3 ly=1\ncircle real2=4 "
       "fixed3=-65536\npoint y=5 pn=6\n",
       {{1, true}, {3, true}, {5, true}, {7, false}},
       488,
       0,
       false,
       ""},
      // A negative count reads nothing: the circle sits at 400.
      {"negativeCount",
       "countline \"-2,1,0,0,\"\ncircle real1=7 flags=0x20\n",
       {{2, false}, {4, true}, {6, false}, {8, false}},
       432,
       0,
       false,
       ""},
      // Hexadecimal and signed fields: 1 line, 1 circle, 0 points, 2 texts.
      {"countForms",
       "header-a \"9,9,9,9,\"\ncountline \"$1, +1,0,$2,rest\"\nline\ncircle\n"
       "text cn=2\ntext cn=1\nstring \"ab\"\nstring \"c\"\n",
       {{2, true}, {6, true}, {8, false}, {11, true}},
       400 + 22 + 32 + 48,
       3,
       true,
       "c"},
      // Every table, a string of 300 bytes before the last and a last one of 200.
      {"longStrings",
       "countline \"1,1,1,3,\"\nline x1=1 lc=3\ncircle real1=2 fixed1=65536 scaled=5 flags=0x40\n"
       "point x=-4 pn=7 flags=0x80\ntext x1=1 x2=2 cn=1 kind=0x40\n"
       "text x1=3 x2=1 cn=2 kind=0x00 sub=0x22\ntext cn=3 kind=0x20\nstring \"" +
           std::string(300, 'L') + "\"\nstring \"\\x82\\xa0\\x95\\x5c\"\nstring \"" +
           std::string(200, 'T') + "\"\n",
       {{1, true}, {3, true}, {5, true}, {7, true}},
       400 + 22 + 32 + 12 + 72,
       301 + 5,
       true,
       std::string(200, 'T')},
      // A last string of 300 bytes: only its first 255 are kept, so the last
      // 45 bytes can go without changing the stream.
      {"overlongLast",
       "countline \"0,0,0,1,\"\ntext cn=5\nstring \"" + std::string(300, 'Z') + "\"\n",
       {{1, false}, {3, false}, {5, false}, {7, true}},
       424,
       0,
       true,
       std::string(300, 'Z')},
  };
  return all;
}

constexpr std::size_t CountLineStart = 200;

TEST(Truncation, EveryLengthGivesNothingTheReportOrAWholeStream) {
  for (const CutFixture& f : cutFixtures()) {
    const Bytes figure = buildFigure(f.description);
    const std::size_t stringsStart = f.recordsEnd + f.earlierStrings;
    ASSERT_EQ(figure.size(), f.hasTexts ? stringsStart + f.lastString.size() + 1 : f.recordsEnd)
        << f.name;

    const Outcome full = convert(figure);
    ASSERT_EQ(full.status, 0) << f.name;
    const std::string keptLast = f.lastString.substr(0, 255);
    const std::string lastText = " \"" + keptLast + "\r\n";
    const std::size_t lastAt = full.output.find(lastText);
    if (f.hasTexts) {
      ASSERT_NE(lastAt, std::string::npos) << f.name;
      ASSERT_EQ(full.output.find(lastText, lastAt + 1), std::string::npos)
          << f.name << ": not unique";
    }

    int streams = 0;
    int reports = 0;
    for (std::size_t length = 0; length <= figure.size(); ++length) {
      const Bytes cut(figure.begin(), figure.begin() + static_cast<std::ptrdiff_t>(length));
      const Outcome run = convert(cut);
      const std::string context = f.name + " cut to " + std::to_string(length) + " bytes";
      EXPECT_EQ(run.openFiles, 0) << context;

      bool positiveKnown = false;
      for (const CountField& field : f.fields) {
        if (field.positive && CountLineStart + field.comma < length) positiveKnown = true;
      }
      if (length < stringsStart || length < 400) {
        const int status = positiveKnown ? 100 : 0;
        EXPECT_EQ(run.status, status) << context;
        EXPECT_EQ(run.output, positiveKnown ? report(100) : "") << context;
        reports += positiveKnown ? 1 : 0;
        continue;
      }
      // Every count, record and earlier string is there; the last string
      // is what lies between its start and the file's last byte.
      std::string expected = full.output;
      if (f.hasTexts) {
        const std::size_t available = length - stringsStart;
        const std::string last(
            figure.begin() + static_cast<std::ptrdiff_t>(stringsStart),
            figure.begin() +
                static_cast<std::ptrdiff_t>(stringsStart + (available > 0 ? available - 1 : 0)));
        expected.replace(lastAt, lastText.size(), " \"" + last.substr(0, 255) + "\r\n");
      }
      EXPECT_EQ(run.status, 0) << context;
      EXPECT_TRUE(run.output == expected) << context << "\n"
                                          << describeDifference(expected, run.output);
      ++streams;
    }
    // Only the full file gives the full stream, except where the kept part
    // of an overlong last string is already complete.
    const std::size_t fullStreamFrom =
        f.lastString.size() > 255 ? stringsStart + 256 : figure.size();
    for (std::size_t length = stringsStart; length < fullStreamFrom && f.hasTexts; ++length) {
      const Bytes cut(figure.begin(), figure.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_NE(convert(cut).output, full.output) << f.name << " cut to " << length;
    }
    EXPECT_GT(reports, 0) << f.name;
    EXPECT_GT(streams, 0) << f.name;
  }
}

// The same cuts with standard output on a character device, and with the
// figure in a numbered directory: the outcome does not depend on either.
TEST(Truncation, TheOutcomeDoesNotDependOnWhereTheFigureIsOrWhereTheStreamGoes) {
  const CutFixture& f = cutFixtures()[1];
  const Bytes figure = buildFigure(f.description);
  for (std::size_t length = 0; length <= figure.size(); length += 7) {
    const Bytes cut(figure.begin(), figure.begin() + static_cast<std::ptrdiff_t>(length));
    const Outcome here = convert(cut);
    RunSetup elsewhere;
    elsewhere.path = "ZUKEI_99\\plan.fgz";
    elsewhere.characterDevice = true;
    const Outcome there = convert(cut, elsewhere);
    EXPECT_EQ(there.status, here.status) << length;
    EXPECT_EQ(there.output, here.output) << length;
    EXPECT_EQ(there.openFiles, 0) << length;
  }
}

}  // namespace
}  // namespace figtest::robust
