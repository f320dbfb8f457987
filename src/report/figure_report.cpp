/*
 * Turns the outcome of a conversion into a report, and the report into a kind, JSON or text.
 * Except after a failed open, the inspect functions run the converter against a
 * CapturedOutputSystem, then hand the outcome, the tables and the stream's size to reportOn, which
 * fills a FigureReport and calls findProblems last. figureKind goes by the problems found there,
 * so it needs a report that has been through that step. reportJson and reportText render the same
 * report without changing it, and KindTotals sums kinds up into an exit status and a summary.
 */
#include "report/figure_report.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>

#include "driver/explain.hpp"
#include "platform/captured_output.hpp"
#include "platform/io_state.hpp"
#include "report/code_page.hpp"

namespace figreport {

namespace {

using figconv::CandidateVerdict;
using figconv::CountField;
using figconv::Counts;
using figconv::FilePart;
using figconv::LoadOutcome;
using figconv::LoadResult;
using figconv::RunEnd;

// The order is shared: countOf and load.countFields are indexed with the same k from 0 to 3, so a
// table moved here must move in countOf too, or a count is reported under the wrong name.
constexpr const char* TableNames[] = {"lines", "circles", "points", "texts"};
// Each table's attributes, in the order of the stream's attribute commands.
const std::vector<std::pair<std::string, std::vector<std::string>>> AttributeOrder = {
    {"lines", {"ly", "lc", "lt"}},
    {"circles", {"ly", "lc", "lt"}},
    {"points", {"ly", "pn"}},
    {"texts", {"ly", "cn"}},
};

// Writes down each place the search tests, in the order tested. It keeps a reference to the
// caller's vector, which must outlive it.
class CandidateRecorder final : public figconv::SearchObserver {
 public:
  explicit CandidateRecorder(std::vector<Candidate>& candidates) : candidates_(candidates) {}
  void candidateTested(const std::string& path, CandidateVerdict verdict) override {
    candidates_.push_back({path, verdict});
  }

 private:
  std::vector<Candidate>& candidates_;
};

// The names are part of the JSON output as well as of the text, so changing one changes what
// readers of either see. The return after the switch serves a value outside the enum.
const char* verdictName(CandidateVerdict verdict) {
  switch (verdict) {
    case CandidateVerdict::accepted: return "accepted";
    case CandidateVerdict::missing: return "missing";
    case CandidateVerdict::directory: return "directory";
    case CandidateVerdict::volumeLabel: return "volume_label";
  }
  return "missing";
}

const char* endName(RunEnd end) {
  switch (end) {
    case RunEnd::noArgument: return "no_argument";
    case RunEnd::normal: return "normal";
    case RunEnd::runtimeError: return "runtime_error";
    case RunEnd::interrupted: return "interrupted";
  }
  return "normal";
}

const char* fieldName(CountField field) {
  switch (field) {
    case CountField::number: return "number";
    case CountField::notANumber: return "not_a_number";
    case CountField::missing: return "missing";
  }
  return "missing";
}

// The table index must be 0 to 3, in the order of TableNames; it is not checked.
std::int16_t countOf(const Counts& counts, std::size_t table) {
  const std::int16_t values[] = {counts.lines, counts.circles, counts.points, counts.texts};
  return values[table];
}

// A run without an argument loads nothing: its load stays notFound.
bool fileWasRead(const figconv::ConversionOutcome& outcome) {
  return outcome.load.result == LoadResult::read;
}

// The count line without the NUL bytes that fill it up.
std::string_view countLineText(const LoadOutcome& load) {
  // Only the NUL bytes at the end are dropped; one in the middle stays and is shown as \x00 in the
  // text report. A line of nothing but NUL gives an empty view. The view points into load and is
  // valid only as long as load is.
  std::size_t end = load.countLine.size();
  while (end > 0 && load.countLine[end - 1] == 0) --end;
  return std::string_view(reinterpret_cast<const char*>(load.countLine.data()), end);
}

// Gathers the distinct attribute values of the records that are present. Records are numbered from
// 1, so entry 0 of a table is not looked at, and a count of 0 or less skips the loop. A table gets
// its key with its first record, and then all its attributes at once: reportText relies on both.
void collectAttributes(const figconv::FigureTables& tables, const Counts& present,
                       AttributeUse& use) {
  for (int k = 1; k <= present.lines; ++k) {
    const auto& record = tables.lines[static_cast<std::size_t>(k)];
    use["lines"]["ly"].insert(record.ly());
    use["lines"]["lc"].insert(record.lc());
    use["lines"]["lt"].insert(record.lt());
  }
  for (int k = 1; k <= present.circles; ++k) {
    const auto& record = tables.circles[static_cast<std::size_t>(k)];
    use["circles"]["ly"].insert(record.ly());
    use["circles"]["lc"].insert(record.lc());
    use["circles"]["lt"].insert(record.lt());
  }
  for (int k = 1; k <= present.points; ++k) {
    const auto& record = tables.points[static_cast<std::size_t>(k)];
    use["points"]["ly"].insert(record.ly());
    use["points"]["pn"].insert(record.pn());
  }
  for (int k = 1; k <= present.texts; ++k) {
    const auto& record = tables.texts[static_cast<std::size_t>(k)];
    use["texts"]["ly"].insert(record.ly());
    use["texts"]["cn"].insert(record.cn());
  }
}

// Adds the problems in the order in which they are shown. It reads report.outcome and
// report.bytesLeftOver, so both must be set before. Without a file that was read, it returns
// early, since the later checks speak of the file's contents.
void findProblems(FigureReport& report) {
  const figconv::ConversionOutcome& outcome = report.outcome;
  const LoadOutcome& load = outcome.load;
  auto& problems = report.problems;
  const auto add = [&problems](const char* kind, std::string message) {
    problems.push_back({kind, std::move(message)});
  };
  const std::string& figureName = load.figureName;

  if (outcome.end == RunEnd::noArgument) {
    add("no_argument", "no name given: figconv looks for nothing and writes nothing");
    return;
  }
  // Both notes on the command line come before the switch and do not return, so they also
  // accompany a figure that is not found.
  if (outcome.moreWords) {
    add("more_words",
        "only the first word, " + outcome.argument + ", counts; the others are ignored");
  }
  // A bare name that is not empty means that the argument carried the extension. With the argument
  // "plan.FGZ" and the bare name "plan", substr gives ".FGZ", the ending as it was typed.
  const std::string bare = figconv::argumentWithoutExtension(outcome);
  if (!bare.empty()) {
    add("double_extension", "the name already ends in " + outcome.argument.substr(bare.size()) +
                                ", so figconv looks for " + figureName + "; type: figconv " + bare);
  }
  switch (load.result) {
    case LoadResult::nameTooLong:
      add("name_too_long", figureName + " is longer than 255 bytes: it is not looked for");
      return;
    case LoadResult::notFound:
      add("not_found", figureName + " is not found in . and ZUKEI_1_ to ZUKEI_99");
      return;
    case LoadResult::notOpened:
      if (load.notRegularFile) {
        add("not_regular_file", load.path + " is not a regular file: figconv does not read it");
      } else {
        // A reason given by the open wins over the general meaning of the error number; the number
        // is shown in both cases.
        add("not_opened", "cannot open " + load.path + ": " +
                              (load.openReason != nullptr ? std::string(load.openReason)
                                                          : figconv::errorMeaning(load.openError)) +
                              " (error " + std::to_string(load.openError) + ")");
      }
      return;
    case LoadResult::interrupted:
      add("interrupted", "the search or the reads were interrupted");
      return;
    case LoadResult::read: break;
  }

  // Counts that the file never held in full say nothing about it.
  const bool countsCut = figconv::countLineCutShort(load);
  for (std::size_t k = 0; k < 4 && !countsCut; ++k) {
    const std::string table = TableNames[k];
    if (load.countFields[k] == CountField::notANumber) {
      add("count_not_a_number",
          "the count of " + table + " in the count line is not a number; it reads as 0");
    } else if (load.countFields[k] == CountField::missing) {
      add("count_missing", "the count line ends before the count of " + table +
                               " (no comma after it); it reads as 0");
    }
    // A field can be a proper number and still be negative, so this check stands apart from the
    // two above. A field that reads as 0 does not reach it.
    const std::int16_t count = countOf(load.counts, k);
    if (count < 0) {
      add("negative_count",
          "the count of " + table + " is " + std::to_string(count) + ": no " + table + " are read");
    }
  }
  // A file that stops in either header block is measured against the size of the whole header; one
  // that stops later is described by the bytes read so far.
  const bool headerStop =
      load.stoppedIn == FilePart::headerBlockA || load.stoppedIn == FilePart::headerBlockB;
  const Counts& c = load.counts;
  const bool noCount = c.lines <= 0 && c.circles <= 0 && c.points <= 0 && c.texts <= 0;
  // Splits a failed read in two: ShortReadError means that the file ended too soon and counts as
  // damage, while any other error came from the system and makes figureKind answer notRead.
  if (load.error == figconv::ShortReadError) {
    std::string message = "the file ends " + figconv::describeStop(load);
    if (headerStop) {
      message += ": it is only " + figconv::countInWords(load.bytesRead, "byte", "bytes") +
                 ", and the header alone takes " + std::to_string(2 * figconv::HeaderBlockSize);
      if (countsCut && noCount) message += "; its counts read as 0";
    } else {
      message += ", after " + figconv::countInWords(load.bytesRead, "byte", "bytes");
    }
    add("cut_short", std::move(message));
  } else if (load.error != 0) {
    add("read_error", "reading failed " + figconv::describeStop(load) + ": " +
                          figconv::errorMeaning(load.error) + " (error " +
                          std::to_string(load.error) + ")");
  }
  // The string checks do not depend on load.error, so a file that is cut short can have these
  // problems as well.
  if (load.strings.cut > 0) {
    add("strings_cut",
        figconv::countInWords(load.strings.cut, "string is", "strings are") +
            " longer than 255 bytes and cut to 255; " +
            figconv::countInWords(load.strings.droppedBytes, "byte is", "bytes are") + " left out");
  }
  if (load.strings.notIncreasing > 0) {
    add("offsets_not_increasing",
        figconv::countInWords(load.strings.notIncreasing, "text offset is", "text offsets are") +
            " less than 2 above the one before: " +
            (load.strings.notIncreasing == 1 ? "its string is" : "their strings are") + " empty");
  }
  if (report.bytesLeftOver > 0) {
    add("bytes_left_over", figconv::countInWords(report.bytesLeftOver, "byte", "bytes") +
                               " after the last record are never read (there are no texts)");
  }
  // Adds as signed 16-bit numbers do: 20000 + 20000 = 40000 wraps to -25536. So the sum can be 0
  // or less although single counts are above 0, and noCount is needed to tell whether anything is
  // written.
  const auto sum = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(c.lines + c.circles + c.points + c.texts));
  if (!countsCut && sum <= 0) {
    add("empty_sum", "the counts add up to " + std::to_string(sum) +
                         " (as signed 16-bit numbers): no header line" +
                         (noCount ? ", and no count is above 0: nothing is written" : ""));
  }
  // Comes last, after the problems of the file itself. The message shows the error number modulo
  // 256, but its meaning is looked up by the whole number.
  if (outcome.end == RunEnd::runtimeError) {
    add("runtime_error", "figconv ends with run-time error " +
                             std::to_string(outcome.errorNumber % 256) + ": " +
                             figconv::errorMeaning(outcome.errorNumber));
  }
}

nlohmann::json countsJson(const Counts& counts) {
  return {{"lines", counts.lines},
          {"circles", counts.circles},
          {"points", counts.points},
          {"texts", counts.texts}};
}

}  // namespace

namespace {

// The report on a conversion that has run, the attribute use (taken from
// the tables) only when they are given.
FigureReport reportOn(const figconv::ConversionOutcome& outcome,
                      const figconv::FigureTables* tables, std::uint64_t streamBytes,
                      std::uint64_t streamLines, std::vector<Candidate> candidates) {
  FigureReport report;
  report.outcome = outcome;
  report.candidates = std::move(candidates);
  report.streamBytes = streamBytes;
  report.streamLines = streamLines;
  // Builds the report line from the error number instead of picking it out of the captured stream,
  // so a caller that has only the outcome gets it too.
  if (outcome.end == RunEnd::runtimeError) {
    const figconv::RuntimeErrorReport line =
        figconv::runtimeErrorReport(outcome.errorNumber, figconv::ReportedErrorLocation);
    report.report.assign(line.data(), line.size());
  }
  if (fileWasRead(outcome)) {
    const LoadOutcome& load = outcome.load;
    // Bytes are left over only when no texts are announced and the reads went well. A negative
    // size is ruled out before the cast, which would turn it into a huge number, and the
    // comparison keeps the subtraction from wrapping. A file of 1000 bytes with 900 read leaves
    // 100.
    if (load.counts.texts < 1 && load.error == 0 && load.fileSize >= 0 &&
        static_cast<std::uint64_t>(load.fileSize) > load.bytesRead) {
      report.bytesLeftOver = static_cast<std::uint64_t>(load.fileSize) - load.bytesRead;
    }
    // Goes by the records present, not by the counts announced: a cut file can announce more
    // records than it holds.
    if (tables != nullptr) collectAttributes(*tables, load.present, report.attributes);
  }
  // Must come after bytesLeftOver is set, or bytes_left_over would never be reported.
  findProblems(report);
  return report;
}

}  // namespace

FigureReport reportOnConversion(const figconv::ConversionOutcome& outcome,
                                const figconv::FigureTables& tables, std::uint64_t streamBytes,
                                std::uint64_t streamLines, std::vector<Candidate> candidates) {
  return reportOn(outcome, &tables, streamBytes, streamLines, std::move(candidates));
}

// For a caller that has no tables at hand or wants only the problems: attributes and candidates
// stay empty and the stream's lines are given as 0. The problems and the kind come out the same,
// as neither depends on those.
FigureReport reportProblemsOfConversion(const figconv::ConversionOutcome& outcome,
                                        std::uint64_t streamBytes) {
  return reportOn(outcome, nullptr, streamBytes, 0, {});
}

// Takes the name through the whole search, as the command would, with the recorder listening. It
// is the one inspect function that yields candidates, and it leaves report.reading at its default.
FigureReport inspectFigure(figconv::System& files, std::string_view name) {
  figconv::CapturedOutputSystem sink(files, false);
  std::vector<Candidate> candidates;
  // The recorder fills candidates during the conversion; the vector is moved into the report only
  // after that has returned.
  CandidateRecorder recorder(candidates);
  figconv::ConversionStorage storage;
  const figconv::ConversionOutcome outcome = figconv::convertFigure(sink, name, storage, &recorder);
  return reportOnConversion(outcome, storage.tables, sink.bytes(), sink.lines(),
                            std::move(candidates));
}

// No search takes place, so the report has no candidates. The stem makes up the name that is
// shown, while path tells where the file lies.
FigureReport inspectOpenFigure(figconv::System& files, figconv::FileHandle file,
                               std::string_view stem, std::string_view path) {
  figconv::CapturedOutputSystem sink(files, false);
  figconv::ConversionStorage storage;
  const figconv::ConversionOutcome outcome =
      figconv::convertOpenFigure(sink, file, stem, storage, path);
  FigureReport report = reportOnConversion(outcome, storage.tables, sink.bytes(), sink.lines());
  // Set after the report is made, which is early enough: findProblems does not look at it, only
  // the rendering does.
  report.reading = Reading::file;
  return report;
}

FigureReport inspectFigureFile(figconv::System& files, const figconv::OpenResult& opened,
                               std::string_view stem, std::string_view path) {
  // The handle is used only when the open gave no error; below this line it is left alone.
  if (opened.error == 0) return inspectOpenFigure(files, opened.handle, stem, path);
  // As the loader leaves a figure whose open failed: nothing read, nothing
  // written, status 0.
  figconv::ConversionOutcome outcome;
  outcome.argument = std::string(stem);
  outcome.load.result = LoadResult::notOpened;
  outcome.load.figureName = std::string(stem) + ".fgz";
  outcome.load.path = std::string(path);
  outcome.load.openError = opened.error;
  outcome.load.openReason = opened.reason;
  outcome.load.notRegularFile = opened.notRegularFile;
  // Only fills the parameter: the load result is notOpened, so reportOn does not look into the
  // tables.
  const figconv::FigureTables noTables;
  FigureReport report = reportOnConversion(outcome, noTables, 0, 0);
  report.reading = Reading::file;
  return report;
}

FigureReport inspectFigureBytes(figconv::System& files, const std::uint8_t* data, std::size_t size,
                                std::string_view stem, std::string_view path) {
  figconv::CapturedOutputSystem sink(files, false);
  figconv::ConversionStorage storage;
  figconv::ConversionOutcome outcome = figconv::convertFigureBytes(sink, data, size, stem, storage);
  // The conversion of bytes in memory is given no path, so it is put in here, before the report
  // copies the outcome.
  outcome.load.path = std::string(path);
  FigureReport report = reportOnConversion(outcome, storage.tables, sink.bytes(), sink.lines());
  report.reading = Reading::file;
  return report;
}

// Holds each kind that findProblems adds, and "directory", which it does not add itself. A new
// kind must be entered here by hand, and in isDamage too if it makes a figure damaged. The views
// point to string literals and stay valid for the whole run.
const std::vector<std::string_view>& problemKinds() {
  static const std::vector<std::string_view> kinds = {
      "no_argument",      "not_found",          "name_too_long", "directory",
      "double_extension", "more_words",         "not_opened",    "not_regular_file",
      "interrupted",      "count_not_a_number", "count_missing", "negative_count",
      "cut_short",        "read_error",         "strings_cut",   "offsets_not_increasing",
      "bytes_left_over",  "empty_sum",          "runtime_error",
  };
  return kinds;
}

std::string_view readingName(Reading reading) { return reading == Reading::file ? "file" : "name"; }

// A read_error is not in the list either, because figureKind has answered notRead before it asks
// here. A kind that is unknown counts as no damage.
bool isDamage(std::string_view problemKind) {
  // Notes: words on the name (more_words, double_extension), an empty figure
  // (empty_sum), and the ends that have kinds of their own (runtime_error,
  // not_found, not_opened, ...).
  static constexpr std::string_view Damage[] = {
      "count_not_a_number", "count_missing",          "negative_count",  "cut_short",
      "strings_cut",        "offsets_not_increasing", "bytes_left_over",
  };
  for (const std::string_view kind : Damage) {
    if (kind == problemKind) return true;
  }
  return false;
}

// The first test that fits decides, so the order is a ranking. A file that is cut short and whose
// stream ends with a run-time error is runtimeError, not damaged; a file that is only cut short
// passes the read test through ShortReadError and becomes damaged by its problem. The answer is
// never skipped: that kind is for figures that were not looked at.
FigureKind figureKind(const FigureReport& report) {
  const figconv::ConversionOutcome& outcome = report.outcome;
  if (!fileWasRead(outcome)) return FigureKind::notRead;
  // A read that the system refused is not the file's own stream: the file
  // could not be read, whatever the run made of it.
  if (outcome.load.error != 0 && outcome.load.error != figconv::ShortReadError) {
    return FigureKind::notRead;
  }
  if (outcome.end == RunEnd::runtimeError) return FigureKind::runtimeError;
  for (const Problem& problem : report.problems) {
    if (isDamage(problem.kind)) return FigureKind::damaged;
  }
  return FigureKind::ok;
}

std::string_view kindName(FigureKind kind) {
  switch (kind) {
    case FigureKind::ok: return "ok";
    case FigureKind::damaged: return "damaged";
    case FigureKind::runtimeError: return "runtime_error";
    case FigureKind::notRead: return "not_read";
    case FigureKind::skipped: return "skipped";
  }
  return "skipped";
}

std::uint64_t KindTotals::all() const {
  std::uint64_t sum = 0;
  for (const std::uint64_t count : figures) sum += count;
  return sum;
}

// Takes the highest status among the kinds that occurred, not the most frequent: with 3 figures
// ok, 1 damaged and 1 not read it is max(0, 1, 3) = 3. Without figures it stays StatusAllWell.
int KindTotals::status() const {
  int status = StatusAllWell;
  for (const FigureKind kind : AllFigureKinds) {
    if (of(kind) > 0) status = std::max(status, statusOfKind(kind));
  }
  return status;
}

// Gives only 0, 1 or 3; the other statuses concern the run and not a figure. A value outside the
// enum counts as not converted, so it cannot pass for success.
int statusOfKind(FigureKind kind) {
  switch (kind) {
    case FigureKind::ok: return StatusAllWell;
    case FigureKind::damaged:
    case FigureKind::runtimeError: return StatusFigureProblems;
    case FigureKind::notRead:
    case FigureKind::skipped: return StatusNotConverted;
  }
  return StatusNotConverted;
}

// Makes control bytes visible, so that a name with a line feed cannot break the report's lines.
// The backslash is doubled to keep the result unambiguous: a line feed becomes \x0A, while a name
// that holds those four characters becomes \\x0A. Bytes from 0x80 up pass unchanged, whatever
// their encoding.
std::string textForPeople(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Maps each byte to the code point of the same value, so any bytes become valid UTF-8 and can be
// recovered: 0xE9 becomes C3 A9, which is U+00E9. This fits the count line, whose bytes matter one
// by one; names go through jsonName.
std::string jsonText(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

// UTF-8 is tried first, even when cp932 is asked for: C3 A9 would also decode as two half-width
// katakana, but is taken as one UTF-8 character. Code page 932 must decode the whole name, or the
// replacement text is used, which loses the bad bytes.
std::string jsonName(std::string_view bytes, NameDecoding names) {
  if (figreport::isUtf8(bytes)) return std::string(bytes);
  if (names == NameDecoding::cp932) {
    if (std::optional<std::string> decoded = figreport::utf8OfCp932(bytes)) {
      return *decoded;
    }
  }
  return figreport::utf8WithReplacement(bytes);
}

std::string hexOfBytes(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(Digits[byte >> 4]);
    hex.push_back(Digits[byte & 0x0F]);
  }
  return hex;
}

namespace {

// Sets member to the name's text, and member + "_bytes" to its bytes when
// the text is not they.
void putName(nlohmann::json& object, const std::string& member, std::string_view bytes,
             NameDecoding names) {
  // The text alone can lose bytes or hide which encoding they had, so the hex form goes with it.
  // When the "_bytes" member is absent, the text is exactly the name's bytes.
  object[member] = jsonName(bytes, names);
  if (!figreport::isUtf8(bytes)) object[member + "_bytes"] = hexOfBytes(bytes);
}

}  // namespace

// Gives the same main members for each report, so a reader need not test for them: what does not
// apply is null, zero or empty. The names argument matters only for bytes that are not UTF-8.
nlohmann::json reportJson(const FigureReport& report, NameDecoding names) {
  using nlohmann::json;
  const figconv::ConversionOutcome& outcome = report.outcome;
  const LoadOutcome& load = outcome.load;
  const bool named = outcome.end != RunEnd::noArgument;
  const bool read = fileWasRead(outcome);

  // Starts as an array on purpose, as attributes below starts as an object: a plain json value
  // that is never filled would come out as null instead of [] or {}.
  json candidates = json::array();
  for (const Candidate& candidate : report.candidates) {
    json entry = {{"verdict", verdictName(candidate.verdict)}};
    putName(entry, "path", candidate.path, names);
    candidates.push_back(std::move(entry));
  }
  json problems = json::array();
  for (const Problem& problem : report.problems) {
    // A message can contain a file name with bytes that are not UTF-8, which the JSON library
    // refuses to write out, so it is decoded like a name.
    problems.push_back({{"kind", problem.kind}, {"message", jsonName(problem.message, names)}});
  }
  json attributes = json::object();
  for (const auto& [table, values] : report.attributes) {
    for (const auto& [attribute, used] : values) attributes[table][attribute] = used;
  }
  json countFields = json::object();
  for (std::size_t k = 0; k < 4; ++k) countFields[TableNames[k]] = fieldName(load.countFields[k]);

  // The hint and the report line lose their line ends here, since a JSON member needs none; an
  // empty one becomes null.
  std::string hint = figconv::needsHint(outcome) ? figconv::hintFor(outcome) : std::string();
  while (!hint.empty() && (hint.back() == '\n' || hint.back() == '\r')) hint.pop_back();
  std::string reportLine = report.report;
  while (!reportLine.empty() && (reportLine.back() == '\n' || reportLine.back() == '\r')) {
    reportLine.pop_back();
  }

  // The members "name" and "path" start as null and are replaced below only when there is
  // something to tell.
  json result = {
      {"format_version", JsonFormatVersion},
      {"reading", readingName(report.reading)},
      {"kind", kindName(figureKind(report))},
      {"name", nullptr},
      {"candidates", candidates},
      {"path", nullptr},
      {"file_size", read && load.fileSize >= 0 ? json(load.fileSize) : json(nullptr)},
      {"count_line", read ? json(jsonText(countLineText(load))) : json(nullptr)},
      {"count_fields", read ? countFields : json(nullptr)},
      {"counts", countsJson(read ? load.counts : Counts{})},
      {"present", countsJson(read ? load.present : Counts{})},
      {"bytes_read", load.bytesRead},
      {"bytes_left_over", report.bytesLeftOver},
      {"strings",
       {{"read", load.strings.read},
        {"cut", load.strings.cut},
        {"not_increasing", load.strings.notIncreasing},
        {"dropped_bytes", load.strings.droppedBytes}}},
      {"attributes", attributes},
      {"status", outcome.status},
      {"run_end", endName(outcome.end)},
      {"error_number",
       outcome.end == RunEnd::runtimeError ? json(outcome.errorNumber) : json(nullptr)},
      {"stream_bytes", report.streamBytes},
      {"stream_lines", report.streamLines},
      {"report", reportLine.empty() ? json(nullptr) : json(reportLine)},
      {"hint", hint.empty() ? json(nullptr) : json(jsonName(hint, names))},
      {"problems", problems},
  };
  // Without an argument there is no figure name to show, so "name" stays null and gets no "_bytes"
  // member.
  if (named) putName(result, "name", outcome.load.figureName, names);
  putName(result, "argument", outcome.argument, names);
  if (!load.path.empty()) putName(result, "path", load.path, names);
  return result;
}

// Names, messages and the count line come from outside and go through textForPeople. The sections
// follow what is known: one on the search only when places were tested, one on the records only
// when the file was read.
std::string reportText(const FigureReport& report) {
  const figconv::ConversionOutcome& outcome = report.outcome;
  const LoadOutcome& load = outcome.load;
  std::ostringstream out;
  const std::string figureName = textForPeople(outcome.load.figureName);

  const bool file = report.reading == Reading::file;
  if (outcome.end == RunEnd::noArgument) {
    out << "(no name)\n";
  } else if (file) {
    out << textForPeople(load.path) << ": read as a file, shown as " << figureName;
    if (fileWasRead(outcome) && load.fileSize >= 0)
      out << " ("
          << figconv::countInWords(static_cast<std::uint64_t>(load.fileSize), "byte", "bytes")
          << ")";
    out << "\n";
  } else if (!load.path.empty()) {
    out << figureName << ": found as " << textForPeople(load.path);
    if (load.fileSize >= 0)
      out << " ("
          << figconv::countInWords(static_cast<std::uint64_t>(load.fileSize), "byte", "bytes")
          << ")";
    out << "\n";
  } else {
    out << figureName << ": not found\n";
  }
  if (!report.problems.empty()) {
    out << "problems:\n";
    for (const Problem& problem : report.problems) {
      out << "  " << problem.kind << ": " << textForPeople(problem.message) << "\n";
    }
  }
  // Missing places are only counted and the others are spelled out, so a search through many
  // folders still fits on one line.
  if (!report.candidates.empty()) {
    std::size_t missing = 0;
    for (const Candidate& candidate : report.candidates)
      missing += candidate.verdict == CandidateVerdict::missing;
    out << "searched: " << figconv::countInWords(report.candidates.size(), "place", "places")
        << ", " << missing << " missing";
    for (const Candidate& candidate : report.candidates) {
      if (candidate.verdict != CandidateVerdict::missing)
        out << "; " << textForPeople(candidate.path) << " " << verdictName(candidate.verdict);
    }
    out << "\n";
  }
  if (fileWasRead(outcome)) {
    out << "count line: \"" << textForPeople(countLineText(load)) << "\"\n";
    out << "records:   announced  in the file\n";
    for (std::size_t k = 0; k < 4; ++k) {
      // Each row takes 35 characters (2 + 8 + 1 + 10 + 1 + 12 and the line feed), as table names
      // have at most 7 letters and 16-bit counts at most 6 characters, so the buffer has room.
      char row[64];
      std::snprintf(row, sizeof row, "  %-8s %10d %12d\n", TableNames[k], countOf(load.counts, k),
                    countOf(load.present, k));
      out << row;
    }
    out << "strings: " << load.strings.read << " read, " << load.strings.cut
        << " cut to 255 bytes, " << load.strings.notIncreasing << " with decreasing offsets; "
        << figconv::countInWords(report.bytesLeftOver, "byte", "bytes") << " left over\n";
    // Walks AttributeOrder and not the report's own map, so that tables and attributes appear in
    // the order of the stream's commands.
    for (const auto& [table, attributes] : AttributeOrder) {
      const auto values = report.attributes.find(table);
      // A table without records has no entry and gets no line.
      if (values == report.attributes.end()) continue;
      out << "  " << table << " use:";
      for (const std::string& attribute : attributes) {
        // The call to at throws on a missing key, so collectAttributes must fill each attribute
        // that AttributeOrder lists for a table.
        const std::set<int>& used = values->second.at(attribute);
        out << " " << attribute;
        std::size_t shown = 0;
        for (const int value : used) {
          // Shows at most 16 values. With 20 values the seventeenth turn of the loop writes " ...
          // (20 values)" and stops. The set keeps the values distinct and in rising order, so the
          // smallest ones are shown.
          if (++shown > 16) {
            out << " ... (" << used.size() << " values)";
            break;
          }
          out << (shown == 1 ? " " : ",") << value;
        }
        out << ";";
      }
      out << "\n";
    }
  }
  if (file) {
    out << "converted as itself: status ";
  } else {
    out << "figconv " << textForPeople(outcome.argument) << ": status ";
  }
  out << outcome.status << ", writes " << figconv::countInWords(report.streamBytes, "byte", "bytes")
      << " in " << figconv::countInWords(report.streamLines, "line", "lines");
  if (!report.report.empty()) {
    out << ", ending with \"" << report.report.substr(0, report.report.size() - 2) << "\"";
  }
  out << "\n";
  out << "kind: " << kindName(figureKind(report)) << "\n";
  return out.str();
}

// Wraps the counts in a single "summary" member, by which a reader can tell this object from a
// figure's report. Each kind is listed, those with 0 figures too.
nlohmann::json summaryJson(const KindTotals& totals) {
  nlohmann::json counts = {{"figures", totals.all()}};
  for (const FigureKind kind : AllFigureKinds)
    counts[std::string(kindName(kind))] = totals.of(kind);
  return {{"summary", counts}};
}

std::string summaryText(const KindTotals& totals) {
  std::string text = "summary: " + figconv::countInWords(totals.all(), "figure", "figures") + ":";
  // The first count follows the colon after a space, the later ones after a comma, as in ": 3 ok,
  // 1 damaged, 0 runtime_error". Kinds with no figures are kept, so the line has the same shape
  // for each run.
  const char* separator = " ";
  for (const FigureKind kind : AllFigureKinds) {
    text += separator + std::to_string(totals.of(kind)) + " " + std::string(kindName(kind));
    separator = ", ";
  }
  return text + "\n";
}

}  // namespace figreport
