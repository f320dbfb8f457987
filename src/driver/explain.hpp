// Words for a person about how a run went: the usage and version texts, and
// the one line that says why a run wrote nothing or ended early. Everything
// here is made from the outcome values that the loader and the writer
// return; nothing is looked up or read again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run.hpp"
#include "figure/figure_loader.hpp"
#include "platform/system.hpp"

namespace figconv {

// What the first word asks for instead of a figure: "--help" and "-h" the
// usage text, "--version" the version, but only when no figure of that name
// was found, so that a figure called --help.fgz still converts.
enum class InformationRequest { none, usage, version };
InformationRequest informationRequest(const ConversionOutcome& outcome);

std::string usageText();    // a few lines, each ended by LF
std::string versionText();  // "figconv VERSION" and LF

// The argument less the ".fgz" that it already ends in (in any case:
// ".FGZ" too), to which figconv adds ".fgz" once more; empty when it does
// not end so.
std::string argumentWithoutExtension(const ConversionOutcome& outcome);

// A count and its noun, "1 line" or "2 lines".
std::string countInWords(std::uint64_t count, const char* one, const char* many);

// The meaning of a run-time error number, in a few words ("access denied").
std::string errorMeaning(std::uint16_t number);

// Where a short or failed read, or the close, left its error: "in line
// record 3 of 5", "in the string of text 2 of 4", "in the header, before
// the count line" (or "in the count line", "after the count line": the
// count line ends with its fourth comma), "on closing the file"; empty when
// no read stopped. figconv's hint and figtool's report both say it so.
std::string describeStop(const LoadOutcome& load);

// Whether the file ended, or a read failed, before the end of the count line
// (its fourth comma, or its 100th byte): then the counts are not the file's.
bool countLineCutShort(const LoadOutcome& load);

// Whether a person should be told why: the run wrote nothing, ended with a
// run-time error or was interrupted, or words of the command line were
// ignored.
bool needsHint(const ConversionOutcome& outcome);

// The line that says why, "figconv: " first and LF last; when words were
// ignored it says so at its end (after "converted NAME.fgz" alone when the
// run itself went well).
std::string hintFor(const ConversionOutcome& outcome);

// The program as a whole: the conversion; then, when the first word asked
// for it, the usage or version text on standard output; then, when standard
// error is a terminal and the run needs one, the hint there. Standard output
// and the status are those of the conversion alone, except for the usage and
// version texts, which end with 0. A large figure is ordered and formatted
// ahead of its writes by as many helper threads as suit the machine.
int runProgram(System& system, std::string_view commandLine);

}  // namespace figconv
