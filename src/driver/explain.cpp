/*
 * Runs one conversion for the command-line program and puts its outcome into words. runProgram
 * converts first and asks afterwards: informationRequest may turn a figure that was not found into
 * the help or version text on standard output, and otherwise needsHint and hintFor may give one
 * line for standard error. The functions that choose the words work from the ConversionOutcome and
 * its LoadOutcome alone, so they must run after the conversion. A hint never changes the exit
 * status.
 */
#include "driver/explain.hpp"

#include <algorithm>
#include <string>

#include "figure/figure_tables.hpp"
#include "platform/io_state.hpp"

namespace figconv {

namespace {

constexpr std::string_view FigureExtension = ".fgz";
constexpr std::string_view SearchPlaces = ". and ZUKEI_1_ to ZUKEI_99";

// Bytes outside A to Z stay as they are, whatever the locale, so names in other character sets are
// compared byte for byte.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text ends in suffix (given in lower case), with ASCII letters of
// any case: the systems the figures come from do not tell PLAN.FGZ from
// plan.fgz.
bool endsWithAnyCase(std::string_view text, std::string_view suffix) {
  // Without this test the subtraction below would wrap around for a text shorter than the suffix.
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return lowerAscii(a) == b; });
}

constexpr std::string_view IgnoredWords = "only the first word counts, the others were ignored";

// "0 lines, 1 circle, -2 points and 3 texts"
std::string countsInWords(const Counts& counts) {
  // Counts can be negative; each is said as it is.
  const auto item = [](int count, const char* one, const char* many) {
    // Only 1 takes the singular: 0 and -1 are both followed by the plural.
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
  return item(counts.lines, "line", "lines") + ", " + item(counts.circles, "circle", "circles") +
         ", " + item(counts.points, "point", "points") + " and " +
         item(counts.texts, "text", "texts");
}

// Typing "plan.fgz" makes the search look for "plan.fgz.fgz", so the advice is to type "plan". The
// result is empty when the argument has no such ending, and the caller can append it either way.
std::string afterNotFound(const ConversionOutcome& outcome) {
  const std::string bare = argumentWithoutExtension(outcome);
  if (bare.empty()) return {};
  return "; .fgz is added to the name, so type: figconv " + bare;
}

// Where the file ended or failed within its header.
std::string whereInTheHeader(const LoadOutcome& load) {
  // With no more than HeaderBlockSize bytes read, nothing of the second block has arrived, so even
  // a stop in headerBlockB lies before the count line.
  if (load.stoppedIn == FilePart::headerBlockA || load.bytesRead <= HeaderBlockSize) {
    return "in the header, before the count line";
  }
  if (countLineCutShort(load)) return "in the header, in the count line";
  return "in the header, after the count line";
}

std::string runtimeErrorHint(const ConversionOutcome& outcome) {
  const std::uint16_t number = outcome.errorNumber;
  const LoadOutcome& load = outcome.load;
  // The number is shown modulo 256, like the exit status, so that the two agree; the comparisons
  // and errorMeaning below use the full number.
  std::string text = "runtime error " + std::to_string(number % 256) + ": ";
  if (number == ShortReadError) {
    text += load.path + " ends before the records it announces";
    const std::string where = describeStop(load);
    if (!where.empty()) text += ": it ended " + where;
    return text;
  }
  if (number == ShortWriteError) {
    return text + "the destination is full (no room left on the disk, or the file-size limit)";
  }
  text += errorMeaning(number);
  // The failure came from reading if the load recorded this same number and a place where it
  // stopped. Otherwise the error is put down to writing.
  if (load.error == number && load.stoppedIn != FilePart::none) {
    text += ", reading " + load.path + " " + describeStop(load);
  } else {
    text += ", writing standard output";
  }
  return text;
}

// A figure that was read and gave nothing to write.
std::string emptyFigureHint(const ConversionOutcome& outcome) {
  const LoadOutcome& load = outcome.load;
  const bool headerStop =
      load.stoppedIn == FilePart::headerBlockA || load.stoppedIn == FilePart::headerBlockB;
  // A file that ends within its header comes here with a normal end, not as a run-time error. It
  // is told apart from other header failures, tested next, because its size explains it: the
  // header takes two blocks.
  if (headerStop && load.error == ShortReadError) {
    return load.path + " is too short for a figure (" + std::to_string(load.bytesRead) +
           " bytes, the header alone takes " + std::to_string(2 * HeaderBlockSize) +
           "): its counts read as " + countsInWords(load.counts) + ", nothing to convert";
  }
  if (headerStop && load.error != 0) {
    return "reading " + load.path + " failed " + describeStop(load) + " (" +
           errorMeaning(load.error) + "): its counts read as " + countsInWords(load.counts) +
           ", nothing to convert";
  }
  const Counts& c = load.counts;
  // A negative count announces no records, just as zero does, so counts of 0, 0, -2 and 0 make an
  // empty figure.
  if (c.lines <= 0 && c.circles <= 0 && c.points <= 0 && c.texts <= 0) {
    return load.path + " holds an empty figure: its count line gives " + countsInWords(c);
  }
  return "nothing of the stream of " + load.path + " reached standard output";
}

void writeAll(System& system, const std::string& text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t left = text.size();
  // A write may take only part of the text: if 60 of 100 bytes are stored, the next round offers
  // the other 40. The loop gives up silently on an error, a full destination or a count of 0,
  // which would otherwise repeat forever.
  while (left > 0) {
    const WriteResult result = system.writeStandardOutput(data, left);
    if (result.stored == 0 || result.error != 0 || result.full) return;
    data += result.stored;
    left -= std::min(result.stored, left);
  }
}

}  // namespace

std::string argumentWithoutExtension(const ConversionOutcome& outcome) {
  const std::string& argument = outcome.argument;
  // An argument of ".fgz" alone is refused, as nothing would be left of it. "PLAN.FGZ" gives
  // "PLAN", while an empty result means there was no ending to take off.
  if (!endsWithAnyCase(argument, FigureExtension) || argument.size() == FigureExtension.size()) {
    return {};
  }
  return argument.substr(0, argument.size() - FigureExtension.size());
}

std::string countInWords(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

InformationRequest informationRequest(const ConversionOutcome& outcome) {
  // The options are considered only after the search has failed, so a figure file named
  // "--help.fgz" is still converted. The comparison is exact: "--HELP" remains a figure name.
  if (outcome.end != RunEnd::normal || outcome.load.result != LoadResult::notFound)
    return InformationRequest::none;
  if (outcome.argument == "--help" || outcome.argument == "-h") return InformationRequest::usage;
  if (outcome.argument == "--version") return InformationRequest::version;
  return InformationRequest::none;
}

std::string usageText() {
  return "usage: figconv NAME\n"
         "\n"
         "Converts the figure file NAME.fgz to a text command stream on standard output.\n"
         "NAME.fgz is looked for in the current directory, then in ZUKEI_1_ to ZUKEI_9_\n"
         "and ZUKEI_10 to ZUKEI_99. Only the first word of the command line counts.\n"
         "\n"
         "Exit status: 0 converted, or nothing to convert; 255 interrupted; any other,\n"
         "a run-time error, reported on the last line of the stream.\n"
         "When standard error is a terminal, a run that writes nothing or ends early\n"
         "says why there.\n"
         "\n"
         "  figconv --help      this text (also -h)\n"
         "  figconv --version   the version\n";
}

std::string versionText() { return std::string("figconv ") + FIGCONV_VERSION + "\n"; }

std::string errorMeaning(std::uint16_t number) {
  switch (number) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 8: return "not enough memory";
    case 12: return "invalid access";
    case ShortReadError: return "the file ends too soon";
    case ShortWriteError: return "the destination is full";
    case 150: return "write-protected";
    case 152: return "device not ready";
    case 160: return "write fault (the reader of the pipe has gone)";
    case 162: return "general failure";
    // An unlisted number is shown in full, so that it can still be looked up.
    default: return "system error " + std::to_string(number);
  }
}

bool countLineCutShort(const LoadOutcome& load) {
  if (load.stoppedIn != FilePart::headerBlockA && load.stoppedIn != FilePart::headerBlockB) {
    return false;
  }
  // The count line is the first CountLineSize bytes of the second block; the
  // counts end with its fourth comma.
  std::uint64_t countLineEnd = HeaderBlockSize + CountLineSize;
  std::size_t commas = 0;
  for (std::size_t k = 0; k < load.countLine.size(); ++k) {
    if (load.countLine[k] == ',' && ++commas == 4) {
      countLineEnd = HeaderBlockSize + k + 1;
      break;
    }
  }
  return load.bytesRead < countLineEnd;
}

std::string describeStop(const LoadOutcome& load) {
  // Names the record and the announced total, as in "in circle record 3 of 10".
  const auto record = [&load](const char* kind, std::int16_t count) {
    return std::string("in ") + kind + " record " + std::to_string(load.stoppedAt) + " of " +
           std::to_string(count);
  };
  switch (load.stoppedIn) {
    // Empty when the load stopped nowhere, so a caller that puts words in front of the place has
    // to test for this first.
    case FilePart::none: return {};
    case FilePart::headerBlockA:
    case FilePart::headerBlockB: return whereInTheHeader(load);
    case FilePart::lines: return record("line", load.counts.lines);
    case FilePart::circles: return record("circle", load.counts.circles);
    case FilePart::points: return record("point", load.counts.points);
    case FilePart::texts: return record("text", load.counts.texts);
    // The strings have no count of their own; they are numbered by the texts they belong to.
    case FilePart::strings:
      return "in the string of text " + std::to_string(load.stoppedAt) + " of " +
             std::to_string(load.counts.texts);
    case FilePart::close: return "on closing the file";
  }
  return {};
}

namespace {

// The run itself calls for a word: it wrote nothing, or ended early.
bool runNeedsHint(const ConversionOutcome& outcome) {
  // A missing argument or a figure that was not found wrote nothing, so the first test covers
  // both.
  return outcome.bytesWritten == 0 || outcome.end == RunEnd::runtimeError ||
         outcome.end == RunEnd::interrupted;
}

}  // namespace

bool needsHint(const ConversionOutcome& outcome) {
  // Ignored words deserve a remark even when the conversion went well.
  return runNeedsHint(outcome) || outcome.moreWords;
}

std::string hintFor(const ConversionOutcome& outcome) {
  const LoadOutcome& load = outcome.load;
  std::string text;
  // The order of the tests matters. A run that needs no hint of its own is here because of further
  // words. The way the run ended is asked before load.result, so an error while reading is told as
  // a run-time error. What is left for emptyFigureHint is a figure that was opened, ended normally
  // and wrote nothing.
  if (!runNeedsHint(outcome)) {
    text = "converted " + load.figureName;
  } else if (outcome.end == RunEnd::interrupted) {
    text = outcome.bytesWritten == 0
               ? "interrupted before anything was written"
               : "interrupted: the stream was cut short after " +
                     std::to_string(outcome.bytesWritten) + " bytes, with no report";
  } else if (outcome.end == RunEnd::noArgument) {
    text = "usage: figconv NAME, to convert NAME.fgz (figconv --help tells more)";
  } else if (outcome.end == RunEnd::runtimeError) {
    text = runtimeErrorHint(outcome);
  } else if (load.result == LoadResult::nameTooLong) {
    text = outcome.load.figureName + " is longer than 255 bytes and was not looked for" +
           afterNotFound(outcome);
  } else if (load.result == LoadResult::notFound) {
    text = outcome.load.figureName + " not found in " + std::string(SearchPlaces) +
           afterNotFound(outcome);
  } else if (load.result == LoadResult::notOpened) {
    // The load's own reason is preferred, and the error number is put into words only when there
    // is none.
    text =
        "cannot open " + load.path + ": " +
        (load.openReason != nullptr ? std::string(load.openReason) : errorMeaning(load.openError));
  } else {
    text = emptyFigureHint(outcome);
  }
  if (outcome.moreWords) text += "; " + std::string(IgnoredWords);
  return "figconv: " + text + "\n";
}

int runProgram(System& system, std::string_view commandLine) {
  ConversionStorage storage;
  storage.ahead = ProgramWritingAhead;
  const ConversionOutcome outcome = convertFigure(system, commandLine, storage);
  // Asked before the hint, since a request for help also looks like a figure that was not found
  // and would get that hint as well.
  switch (informationRequest(outcome)) {
    case InformationRequest::usage: writeAll(system, usageText()); return 0;
    case InformationRequest::version: writeAll(system, versionText()); return 0;
    case InformationRequest::none: break;
  }
  // Without a terminal on standard error nothing is said there, so scripts that capture it see no
  // extra text and must go by the status.
  if (needsHint(outcome) && system.standardErrorIsTerminal()) {
    const std::string hint = hintFor(outcome);
    system.writeStandardError(hint.data(), hint.size());
  }
  return outcome.status;
}

}  // namespace figconv
