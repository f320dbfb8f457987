// The report on one figure: what figconv will find, read and write, and
// what is wrong with the file, made from one run of the converter's own core
// with standard output a sink that only counts: the search as the search
// observer saw it, the load and the end of the run as their outcome values
// tell them, the records as the tables hold them. figtool info prints it;
// figtool batch takes each figure's kind from it.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.hpp"
#include "figure/figure_loader.hpp"
#include "figure/figure_tables.hpp"
#include "platform/system.hpp"
#include "report/figure_kinds.hpp"

namespace figreport {

struct Candidate {
  std::string path;
  figconv::CandidateVerdict verdict = figconv::CandidateVerdict::missing;
};

// Something about the name or the file that a person should know; kind is a
// fixed word for scripts, message the words for a person (bytes of the
// file's names included as they are).
struct Problem {
  std::string kind;
  std::string message;
};

// The attribute values that the records wholly in the file use, by table
// ("lines", ...) and attribute ("ly", ...).
using AttributeUse = std::map<std::string, std::map<std::string, std::set<int>>>;

// How an argument was taken: as figconv's command line, with its search in
// the current folder, or as the path of a file converted as itself.
enum class Reading { name, file };

// "name", "file".
std::string_view readingName(Reading reading);

struct FigureReport {
  Reading reading = Reading::name;
  figconv::ConversionOutcome outcome;
  std::vector<Candidate> candidates;  // every path the search tested, in order
  std::uint64_t streamBytes = 0;      // what figconv writes to a file, report included
  std::uint64_t streamLines = 0;
  std::string report;               // the run-time error report that ends it, if any
  std::uint64_t bytesLeftOver = 0;  // bytes after the records that no read took
  AttributeUse attributes;
  std::vector<Problem> problems;
};

// The report on a conversion that has run: its outcome, the tables it left
// behind, what it wrote and the candidates its search tested.
FigureReport reportOnConversion(const figconv::ConversionOutcome& outcome,
                                const figconv::FigureTables& tables, std::uint64_t streamBytes,
                                std::uint64_t streamLines, std::vector<Candidate> candidates = {});

// The same without the attribute use and the stream's lines (left 0), which
// cost more than the rest: the problems and all figureKind needs, for a
// caller that converts many figures (figtool batch).
FigureReport reportProblemsOfConversion(const figconv::ConversionOutcome& outcome,
                                        std::uint64_t streamBytes);

// The report on figconv's command line `name`, with the figure files of
// `files` (nothing is written there). Never fails on any file contents.
FigureReport inspectFigure(figconv::System& files, std::string_view name);

// The report on the figure in a file already open for reading, converted as
// itself with stem + ".fgz" shown (no search); path names it in the report.
// The file is closed.
FigureReport inspectOpenFigure(figconv::System& files, figconv::FileHandle file,
                               std::string_view stem, std::string_view path);

// The report on the file at path, converted as itself with stem + ".fgz"
// shown, from the result of opening it: the open's failure, or what the
// open file holds (inspectOpenFigure). Its reading is file.
FigureReport inspectFigureFile(figconv::System& files, const figconv::OpenResult& opened,
                               std::string_view stem, std::string_view path);

// The report on a figure file's bytes held in memory (standard input, say),
// converted as itself with stem + ".fgz" shown; path names it in the
// report. Its reading is file.
FigureReport inspectFigureBytes(figconv::System& files, const std::uint8_t* data, std::size_t size,
                                std::string_view stem, std::string_view path);

// Every kind of problem that a report can hold, in the order figtool(1)
// lists them.
const std::vector<std::string_view>& problemKinds();

// Whether a problem kind is damage of the file, as against a note on the
// name or on a figure that is sound (an empty one, say).
bool isDamage(std::string_view problemKind);

// What became of the figure: not read when no file was read (or the system
// refused a read), a run-time error when the stream ends with one, damaged
// when a problem is damage, ok otherwise.
FigureKind figureKind(const FigureReport& report);

// Names and messages as printed for people (standard error, the text of
// figtool info): each byte below 0x20 and 0x7F as \xHH, a backslash as
// \\, every other byte as it is (names in code page 932 use those from
// 0x80), so that no name can drive a terminal.
std::string textForPeople(std::string_view bytes);

// The figure's own byte strings for JSON (its count line): ASCII as it is,
// each byte 0x80-0xFF as the character U+0080-U+00FF, so that every byte
// string survives the trip.
std::string jsonText(std::string_view bytes);

// How JSON shows a name whose bytes are not UTF-8: with each byte that does
// not decode replaced by U+FFFD, or decoded from code page 932 when the
// bytes are that (Shift-JIS names of the old systems).
enum class NameDecoding { utf8, cp932 };

// A name or path as JSON text: its bytes when they are UTF-8, otherwise
// decoded as names says.
std::string jsonName(std::string_view bytes, NameDecoding names);

// The bytes in lowercase hexadecimal, two digits each.
std::string hexOfBytes(std::string_view bytes);

// The version of the JSON form: it changes when a member changes meaning or
// goes; new members may come without it.
constexpr int JsonFormatVersion = 2;

// One JSON object, the members of figtool(1); every text in it without a
// trailing line end. A member that holds a name or a path is its text
// (jsonName), and when the bytes are not UTF-8 a member of the same name
// and "_bytes" gives them in hexadecimal.
nlohmann::json reportJson(const FigureReport& report, NameDecoding names = NameDecoding::utf8);
std::string reportText(const FigureReport& report);

// The totals by kind: {"summary": {"figures": N, "ok": N, ...}}, and the
// same as one line of text, "summary: N figures: ...", ended by LF.
nlohmann::json summaryJson(const KindTotals& totals);
std::string summaryText(const KindTotals& totals);

}  // namespace figreport
