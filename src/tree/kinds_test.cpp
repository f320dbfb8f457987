// The table of reasons, kinds and statuses as figtool(1) and the README
// print it is the table the code goes by, row by row; and the summary's
// figures with problems come by group and in path order.
#include "tree/kinds.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tree/batch_run.hpp"
#include "tree/out_tree.hpp"

namespace figconv::tree {
namespace {

struct DocumentedRow {
  std::vector<std::string> reasons;  // "" for "-"
  std::string kind;
  int status = -1;
  int strictStatus = -1;
};

std::string sourceFile(const std::string& path) {
  std::ifstream in(std::string(FIGCONV_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words of a reason cell: split at ",", blanks and backquotes taken
// off, "..." and a remark in parentheses left out.
std::vector<std::string> reasonWords(std::string cell) {
  if (const std::size_t open = cell.find('('); open != std::string::npos) cell.erase(open);
  std::vector<std::string> words;
  std::istringstream in(cell);
  for (std::string word; std::getline(in, word, ',');) {
    std::string bare;
    for (const char c : word) {
      if (c != ' ' && c != '`') bare.push_back(c);
    }
    if (bare == "...") continue;
    if (bare == "-") bare.clear();
    words.push_back(bare);
  }
  return words;
}

// The rows of the example block after ".SS Reasons and statuses": the last
// three columns are kind, status and status with --strict.
std::vector<DocumentedRow> manualPageTable() {
  std::istringstream in(sourceFile("doc/figtool.1"));
  std::vector<DocumentedRow> rows;
  bool section = false;
  bool block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".S", 0) == 0) section = line == ".SS Reasons and statuses";
    if (!section) continue;
    if (line == ".EX") {
      block = true;
      std::getline(in, line);  // the heading
      continue;
    }
    if (line == ".EE") break;
    if (!block) continue;
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    std::vector<std::string> columns;
    std::istringstream words(line);
    for (std::string word; words >> word;) columns.push_back(word);
    if (columns.size() < 4) ADD_FAILURE() << line;
    if (columns.size() < 4) continue;
    DocumentedRow row;
    row.strictStatus = std::stoi(columns.back());
    columns.pop_back();
    row.status = std::stoi(columns.back());
    columns.pop_back();
    row.kind = columns.back();
    columns.pop_back();
    std::string cell;
    for (const std::string& word : columns) cell += word + " ";
    row.reasons = reasonWords(cell);
    rows.push_back(row);
  }
  return rows;
}

// The rows of the README's table headed "| reason | kind | status | ...".
std::vector<DocumentedRow> readmeTable() {
  std::istringstream in(sourceFile("README.md"));
  std::vector<DocumentedRow> rows;
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| reason | kind | status |", 0) == 0) {
      table = true;
      std::getline(in, line);  // |---|
      continue;
    }
    if (!table) continue;
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cells;
    std::istringstream columns(line.substr(1));
    for (std::string cell; std::getline(columns, cell, '|');) cells.push_back(cell);
    if (cells.size() != 4) ADD_FAILURE() << line;
    if (cells.size() != 4) continue;
    DocumentedRow row;
    row.reasons = reasonWords(cells[0]);
    const std::vector<std::string> kind = reasonWords(cells[1]);
    row.kind = kind.empty() ? "" : kind[0];
    row.status = std::stoi(cells[2]);
    row.strictStatus = std::stoi(cells[3]);
    rows.push_back(row);
  }
  return rows;
}

void expectTableIsTheCode(const std::vector<DocumentedRow>& rows, const std::string& where) {
  ASSERT_FALSE(rows.empty()) << where;
  std::set<std::string> skipReasons;
  std::set<std::string> kinds;
  for (const DocumentedRow& row : rows) {
    const std::optional<FigureKind> kind = kindNamed(row.kind);
    ASSERT_TRUE(kind.has_value()) << where << ": " << row.kind;
    kinds.insert(row.kind);
    for (const std::string& reason : row.reasons) {
      EXPECT_EQ(rowStatus(*kind, reason, false), row.status) << where << ": " << reason;
      EXPECT_EQ(rowStatus(*kind, reason, true), row.strictStatus) << where << ": " << reason;
      if (*kind == FigureKind::skipped) skipReasons.insert(reason);
    }
  }
  // Every kind has its row, and the reasons of skipped rows are those of
  // the code's table, each with its kind.
  EXPECT_EQ(kinds.size(), figreport::FigureKindCount) << where;
  std::set<std::string> coded;
  for (const ReasonRule& rule : reasonRules()) {
    coded.insert(std::string(rule.reason));
    EXPECT_EQ(rule.kind, FigureKind::skipped) << rule.reason;
  }
  EXPECT_EQ(skipReasons, coded) << where;
}

TEST(ReasonTable, TheManualPagesTableIsTheCodes) {
  expectTableIsTheCode(manualPageTable(), "figtool(1)");
}

TEST(ReasonTable, TheReadmesTableIsTheCodes) { expectTableIsTheCode(readmeTable(), "README"); }

TEST(ReasonTable, ARowOfSeveralReasonsTakesTheHighest) {
  const struct {
    FigureKind kind;
    const char* reasons;
    int status;
  } cases[] = {
      {FigureKind::skipped, "link,not_regular_file", 0},
      {FigureKind::skipped, "link,clash", 3},
      {FigureKind::skipped, "", 3},                 // a skip that says no reason is not a note
      {FigureKind::skipped, "some_new_reason", 3},  // nor one the table does not know
      {FigureKind::notRead, "link", 3},
      {FigureKind::ok, "figconv_reads_other", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(rowStatus(c.kind, c.reasons, true), c.status) << c.reasons;
}

TEST(ReasonTable, TheGroupsOfProblems) {
  const struct {
    FigureKind kind;
    const char* reasons;
    std::optional<ProblemGroup> group;
  } cases[] = {
      {FigureKind::ok, "figconv_reads_none", std::nullopt},
      {FigureKind::skipped, "link", std::nullopt},
      {FigureKind::skipped, "not_regular_file", std::nullopt},
      {FigureKind::notRead, "EACCES", ProblemGroup::notRead},
      {FigureKind::skipped, "clash", ProblemGroup::notConverted},
      {FigureKind::skipped, "output_link", ProblemGroup::notConverted},
      {FigureKind::runtimeError, "cut_short,runtime_error", ProblemGroup::runtimeError},
      {FigureKind::damaged, "strings_cut", ProblemGroup::damaged},
  };
  for (const auto& c : cases) EXPECT_EQ(problemGroupOf(c.kind, c.reasons), c.group) << c.reasons;
}

FigureRow rowOf(const std::string& path, FigureKind kind, const std::string& reason) {
  FigureRow row;
  row.listedPath = path;
  row.kind = kind;
  row.reason = reason;
  return row;
}

// Rows come in path order: the summary names not_read first, then the
// others of status 3, run-time errors, damaged; ten at most, and keeps no
// more than ten of a group however many there are.
TEST(CountRow, TheProblemsNamedComeByGroupInPathOrder) {
  BatchSummary summary;
  for (int k = 0; k < 200; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d.fgz", k);
    countRow(summary, rowOf(name, FigureKind::damaged, "cut_short"), false);
  }
  countRow(summary, rowOf("e.fgz", FigureKind::skipped, "link"), false);
  countRow(summary, rowOf("f.fgz", FigureKind::skipped, "not_regular_file"), false);
  countRow(summary, rowOf("r.fgz", FigureKind::runtimeError, "runtime_error"), false);
  countRow(summary, rowOf("x.fgz", FigureKind::skipped, "clash"), false);
  countRow(summary, rowOf("z.fgz", FigureKind::notRead, "EACCES"), false);
  EXPECT_EQ(summary.status, 3);
  EXPECT_EQ(summary.problemCount, 203u);
  EXPECT_EQ(summary.byKind[static_cast<std::size_t>(FigureKind::skipped)], 3u);
  const std::vector<std::string> expected = {"z.fgz",    "x.fgz",    "r.fgz",    "d000.fgz",
                                             "d001.fgz", "d002.fgz", "d003.fgz", "d004.fgz",
                                             "d005.fgz", "d006.fgz"};
  EXPECT_EQ(summary.problems, expected);
  for (const std::vector<std::string>& kept : summary.firstOfGroup) {
    EXPECT_LE(kept.size(), MaxProblemsNamed);
  }
}

TEST(CountRow, LinksAndSpecialFilesAloneLeaveTheStatusAtZero) {
  BatchSummary summary;
  countRow(summary, rowOf("a.fgz", FigureKind::ok, ""), false);
  countRow(summary, rowOf("b.fgz", FigureKind::skipped, "link"), false);
  countRow(summary, rowOf("c/", FigureKind::skipped, "link"), false);
  countRow(summary, rowOf("d.fgz", FigureKind::skipped, "not_regular_file"), false);
  countRow(summary, rowOf("e.fgz", FigureKind::damaged, "cut_short"), false);
  EXPECT_EQ(summary.status, 0);
  EXPECT_EQ(summary.problemCount, 1u);
  EXPECT_EQ(summary.problems, std::vector<std::string>{"e.fgz"});
  countRow(summary, rowOf("e.fgz", FigureKind::damaged, "cut_short"), true);
  EXPECT_EQ(summary.status, 1);
}

}  // namespace
}  // namespace figconv::tree
