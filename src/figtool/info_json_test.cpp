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
  return reports;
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
                                       tree::archiveFigureJson(refused, "a.tar", nullptr),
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
  std::set<std::string> first;
  for (const nlohmann::json& report : sampleReports()) {
    std::set<std::string> top;
    for (auto it = report.begin(); it != report.end(); ++it) top.insert(it.key());
    if (first.empty()) first = top;
    EXPECT_EQ(top, first);
    EXPECT_EQ(report["format_version"], 1);
  }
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
