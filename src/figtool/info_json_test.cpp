// The JSON contract of figtool info: the members that figtool(1) documents
// are exactly the members that the reports hold, the kinds of problem it
// lists are exactly those a report can name, no member is named after a jq
// keyword, and no text ends in a line end.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_system.hpp"
#include "figure_builder.hpp"
#include "report/figure_report.hpp"
#ifdef FIGCONV_HAS_ARCHIVES
#include "tree/archive_figures.hpp"
#endif

namespace {

using figtest::buildFigure;
using figtest::FakeSystem;

std::string manualPage() {
  std::ifstream in(std::string(FIGCONV_SOURCE_DIR) + "/doc/figtool.1");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tags of the .TP paragraphs in the section: each ".B" line right after
// a ".TP", its quotes taken off and split at ", ".
std::set<std::string> taggedIn(const std::string& page, const std::string& section) {
  std::istringstream in(page);
  std::set<std::string> tags;
  bool inside = false;
  bool afterTp = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line == ".SH " + section;
      afterTp = false;
      continue;
    }
    if (!inside) continue;
    if (afterTp && line.rfind(".B ", 0) == 0) {
      std::string tag = line.substr(3);
      if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') {
        tag = tag.substr(1, tag.size() - 2);
      }
      for (std::size_t start = 0;;) {
        const std::size_t comma = tag.find(", ", start);
        tags.insert(tag.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 2;
      }
    }
    afterTp = line == ".TP";
  }
  return tags;
}

// Every member of the value, as "a.b" below objects and "a[].b" below arrays
// of objects.
void collectMembers(const nlohmann::json& value, const std::string& prefix,
                    std::set<std::string>& members) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string path = prefix.empty() ? it.key() : prefix + "." + it.key();
      members.insert(path);
      collectMembers(it.value(), path, members);
    }
  } else if (value.is_array()) {
    for (const nlohmann::json& element : value) collectMembers(element, prefix + "[]", members);
  }
}

void collectTexts(const nlohmann::json& value, std::vector<std::string>& texts) {
  if (value.is_string()) {
    texts.push_back(value.get<std::string>());
  } else if (value.is_structured()) {
    for (const nlohmann::json& element : value) collectTexts(element, texts);
  }
}

// Reports between them holding every member: a search with candidates,
// all four tables, problems, a run-time error with its report and hint,
// and a file read as itself.
std::vector<nlohmann::json> sampleReports() {
  std::vector<nlohmann::json> reports;
  {
    FakeSystem files;
    files.addFile("ZUKEI_1_\\full.fgz", buildFigure(R"(
      countline "1,1,1,2,"
      line ly=1 lc=2 lt=3
      circle ly=4 lc=5 lt=6
      point ly=7 pn=8
      text ly=9 cn=10
      text offset=4 cn=11
      string "abc"
      string "de"
    )"));
    reports.push_back(figreport::reportJson(figreport::inspectFigure(files, "full more")));
  }
  {
    FakeSystem files;
    files.addFile("cut.fgz", buildFigure("countline \"0,0,0,2,\"\ntext\ntext offset=10\n"));
    reports.push_back(figreport::reportJson(figreport::inspectFigure(files, "cut")));
    const figconv::OpenResult opened = files.openForReading("cut.fgz");
    reports.push_back(figreport::reportJson(
        figreport::inspectFigureFile(files, opened, "cut", "folder/cut.fgz")));
  }
  {
    FakeSystem files;
    reports.push_back(figreport::reportJson(figreport::inspectFigure(files, "missing.FGZ")));
  }
  {
    // A name in code page 932 that is no UTF-8: a found file, and a search
    // that tested a path.
    FakeSystem files;
    files.addFile("\x90\x7D.fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
    reports.push_back(figreport::reportJson(figreport::inspectFigure(files, "\x90\x7D")));
  }
  return reports;
}

// The members that are there only when a name is not UTF-8.
bool onlyForBytes(const std::string& member) {
  const std::string tail = "_bytes";
  return member.size() > tail.size() &&
         member.compare(member.size() - tail.size(), tail.size(), tail) == 0 &&
         member != "dropped_bytes";
}

TEST(InfoJson, TheDocumentedMembersAreTheMembersWritten) {
  const std::set<std::string> documented = taggedIn(manualPage(), "JSON MEMBERS");
  ASSERT_FALSE(documented.empty());
  std::set<std::string> written;
  for (const nlohmann::json& report : sampleReports()) collectMembers(report, "", written);
  figreport::KindTotals totals;
  totals.add(figreport::FigureKind::damaged);
  collectMembers(figreport::summaryJson(totals), "", written);
  EXPECT_EQ(written, documented);
}

#ifdef FIGCONV_HAS_ARCHIVES
TEST(InfoJson, TheDocumentedArchiveMembersAreTheMembersWritten) {
  namespace tree = figconv::tree;
  // A figure converted, a row of a refused name, and the row of what is
  // left of an archive that ends on a failure.
  tree::ArchiveFigure converted;
  converted.convert = true;
  converted.member.nameBytes = "d\\\x93\xfa.fgz";
  converted.member.path = tree::memberPath(converted.member.nameBytes, false,
                                           tree::ArchiveFormat::lha, tree::MemberNames::automatic);
  converted.path = converted.member.path.path;
  converted.bytes = buildFigure("countline \"0,0,0,0,\"\n");
  const figreport::FigureReport report = tree::inspectArchiveFigure(converted);
  tree::ArchiveFigure refused;
  refused.member.nameBytes = "../x.fgz";
  refused.member.path = tree::memberPath(refused.member.nameBytes, false, tree::ArchiveFormat::tar,
                                         tree::MemberNames::automatic);
  refused.path = refused.member.nameBytes;
  refused.kind = figreport::FigureKind::skipped;
  refused.reason = refused.member.path.reason;
  tree::ArchiveFigure end;
  end.archiveEnd = true;
  end.kind = figreport::FigureKind::notRead;
  end.reason = "archive_ends_early";
  end.message = "Truncated tar archive";
  // The top members: those below them are the report's, held against the
  // page by the test above.
  std::set<std::string> written;
  for (const nlohmann::json& object : {tree::archiveFigureJson(converted, "a.lzh", &report),
                                       tree::archiveFigureJson(refused, "\x93\xfa.tar", nullptr),
                                       tree::archiveFigureJson(end, "a.tar", nullptr)}) {
    for (auto it = object.begin(); it != object.end(); ++it) written.insert(it.key());
  }

  const std::set<std::string> reportMembers = taggedIn(manualPage(), "JSON MEMBERS");
  const std::set<std::string> archiveMembers = taggedIn(manualPage(), "ARCHIVE MEMBERS");
  ASSERT_FALSE(archiveMembers.empty());
  std::set<std::string> documented = reportMembers;
  documented.insert(archiveMembers.begin(), archiveMembers.end());
  documented.erase("summary");
  for (auto it = documented.begin(); it != documented.end();) {
    it = it->find_first_of(".[") != std::string::npos ? documented.erase(it) : std::next(it);
  }
  EXPECT_EQ(written, documented);
}
#endif

TEST(InfoJson, EveryReportHoldsEveryTopMember) {
  // A member that does not apply is null, never left out.
  // The members of the bytes of a name that is not UTF-8 are the one
  // exception.
  std::set<std::string> first;
  for (const nlohmann::json& report : sampleReports()) {
    std::set<std::string> top;
    for (auto it = report.begin(); it != report.end(); ++it) {
      if (!onlyForBytes(it.key())) top.insert(it.key());
    }
    if (first.empty()) first = top;
    EXPECT_EQ(top, first);
    EXPECT_EQ(report["format_version"], 2);
  }
}

// Every member that holds a name or a path: UTF-8 as it is, no bytes
// member; otherwise U+FFFD for what does not decode (or the code page's
// text when asked), and the bytes beside it.
TEST(InfoJson, NamesAreUtf8TextWithTheirBytesBesideWhenTheyAreNotUtf8) {
  const struct {
    const char* label;
    std::string stem;
    figreport::NameDecoding names;
    std::string text;   // of the stem
    std::string bytes;  // its hexadecimal, empty when no member is expected
  } cases[] = {
      {"Ascii", "plan", figreport::NameDecoding::utf8, "plan", ""},
      {"Utf8", "\xE6\x97\xA5\xE6\x9C\xAC", figreport::NameDecoding::utf8,
       "\xE6\x97\xA5\xE6\x9C\xAC", ""},
      {"Utf8AsCp932Too", "\xE6\x97\xA5\xE6\x9C\xAC", figreport::NameDecoding::cp932,
       "\xE6\x97\xA5\xE6\x9C\xAC", ""},
      // "図面" in code page 932: each byte that does not decode is U+FFFD.
      {"ShiftJis", "\x90\x7D\x96\xCA", figreport::NameDecoding::utf8,
       "\xEF\xBF\xBD}\xEF\xBF\xBD\xEF\xBF\xBD", "907d96ca"},
      {"ShiftJisDecoded", "\x90\x7D\x96\xCA", figreport::NameDecoding::cp932,
       "\xE5\x9B\xB3\xE9\x9D\xA2", "907d96ca"},
      // No character of code page 932 either (0xFF): replaced.
      {"NeitherOne", "a\xFF", figreport::NameDecoding::cp932, "a\xEF\xBF\xBD", "61ff"},
  };
  for (const auto& c : cases) {
    FakeSystem files;
    files.addFile(c.stem + ".fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
    const figreport::FigureReport report = figreport::inspectFigure(files, c.stem);
    const nlohmann::json json = figreport::reportJson(report, c.names);
    const std::string suffix = c.bytes.empty() ? "" : "2e66677a";  // ".fgz"
    EXPECT_EQ(json["argument"], c.text) << c.label;
    EXPECT_EQ(json["name"], c.text + ".fgz") << c.label;
    EXPECT_EQ(json["path"], c.text + ".fgz") << c.label;
    ASSERT_FALSE(json["candidates"].empty()) << c.label;
    EXPECT_EQ(json["candidates"][0]["path"], c.text + ".fgz") << c.label;
    if (c.bytes.empty()) {
      for (const char* member : {"argument_bytes", "name_bytes", "path_bytes"}) {
        EXPECT_FALSE(json.contains(member)) << c.label << " " << member;
      }
      EXPECT_FALSE(json["candidates"][0].contains("path_bytes")) << c.label;
    } else {
      EXPECT_EQ(json["argument_bytes"], c.bytes) << c.label;
      EXPECT_EQ(json["name_bytes"], c.bytes + suffix) << c.label;
      EXPECT_EQ(json["path_bytes"], c.bytes + suffix) << c.label;
      EXPECT_EQ(json["candidates"][0]["path_bytes"], c.bytes + suffix) << c.label;
    }
    // The dump is valid UTF-8 that any JSON reader takes.
    EXPECT_EQ(nlohmann::json::parse(json.dump()), json) << c.label;
  }
}

// A figure with no run-time error says so with null, not 0 nor a missing
// member.
TEST(InfoJson, AFigureWithoutAnErrorHasANullErrorNumber) {
  FakeSystem files;
  files.addFile("plan.fgz", buildFigure("countline \"1,0,0,0,\"\nline\n"));
  const nlohmann::json json = figreport::reportJson(figreport::inspectFigure(files, "plan"));
  ASSERT_TRUE(json.contains("error_number"));
  EXPECT_TRUE(json["error_number"].is_null());
  EXPECT_EQ(json["run_end"], "normal");
  files.addFile("cut.fgz", buildFigure("countline \"0,0,0,2,\"\ntext\ntext offset=10\n"));
  const nlohmann::json cut = figreport::reportJson(figreport::inspectFigure(files, "cut"));
  EXPECT_TRUE(cut["error_number"].is_number_integer());
}

TEST(InfoJson, NoMemberIsAJqKeywordAndNoTextEndsInALineEnd) {
  const std::set<std::string> keywords = {
      "and",    "as",      "break", "catch", "def", "elif", "else",   "end",  "foreach", "if",
      "import", "include", "label", "limit", "not", "or",   "reduce", "then", "try",     "__loc__"};
  for (const nlohmann::json& report : sampleReports()) {
    std::set<std::string> members;
    collectMembers(report, "", members);
    for (const std::string& member : members) {
      // The last name of the path (find_last_of gives npos + 1 = 0 for a top member).
      const std::string segment = member.substr(member.find_last_of(".]") + 1);
      EXPECT_EQ(keywords.count(segment), 0u) << member;
    }
    std::vector<std::string> texts;
    collectTexts(report, texts);
    for (const std::string& text : texts) {
      EXPECT_TRUE(text.empty() || (text.back() != '\n' && text.back() != '\r')) << text;
    }
  }
}

TEST(InfoJson, TheDocumentedProblemKindsAreThoseAReportCanName) {
  const std::set<std::string> documented = taggedIn(manualPage(), "PROBLEMS");
  std::set<std::string> known;
  for (const std::string_view kind : figreport::problemKinds()) known.insert(std::string(kind));
  EXPECT_EQ(documented, known);
}

}  // namespace
