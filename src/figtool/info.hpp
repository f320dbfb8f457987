// figtool info [--json] NAME: what figconv NAME will find, read and write.
//
// Everything in the report comes from one run of the converter's own core on
// the figure, with standard output a sink that only counts: the search as
// the search observer saw it, the load and the end of the run as their
// outcome values tell them, the records as the tables hold them.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.hpp"
#include "figure/figure_loader.hpp"
#include "platform/system.hpp"

namespace figtool {

struct InfoOptions {
  std::string name;
  bool json = false;
};

CLI::App* addInfoCommand(CLI::App& app, InfoOptions& options);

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

struct InfoReport {
  figconv::ConversionOutcome outcome;
  std::vector<Candidate> candidates;  // every path the search tested, in order
  std::uint64_t streamBytes = 0;      // what figconv NAME writes to a file, report included
  std::uint64_t streamLines = 0;
  std::string report;               // the run-time error report that ends it, if any
  std::uint64_t bytesLeftOver = 0;  // bytes after the records that no read took
  AttributeUse attributes;
  std::vector<Problem> problems;
};

// The report on figconv's command line `name`, with the figure files of
// `files` (nothing is written there). Never fails on any file contents.
InfoReport inspectFigure(figconv::System& files, std::string_view name);

// Exit status of figtool info: 0 when a figure file was read and converts
// without a run-time error, 1 when figconv would end with one, 2 when no
// figure file could be read (no name, none found, or not opened).
int infoStatus(const InfoReport& report);

// Byte strings for JSON: ASCII as it is, each byte 0x80-0xFF as the
// character U+0080-U+00FF, so that every byte string survives the trip.
std::string jsonText(std::string_view bytes);

nlohmann::json infoJson(const InfoReport& report);
std::string infoText(const InfoReport& report);

// The subcommand on the host's files: prints one of the two forms and
// returns the status.
int runInfo(const InfoOptions& options);

}  // namespace figtool
