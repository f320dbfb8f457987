/*
 * Turns state entries into checked lines of text and back, and decides from the entries of a
 * figure whether it has to be converted again. entryLine closes a line with a hash, which
 * entryOfLine verifies before it reads a column; parseStateText does this for a whole file and
 * passes over lines that fail. freshnessOf then weighs the entries against the stamps of the
 * figure and its output, with outputMatches as the test of the output. No file is opened here:
 * texts and stamps come from the caller. The one piece of shared state is the atomic count behind
 * the journal names.
 */
#include "tree/state.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "tree/names.hpp"

namespace figconv::tree {

namespace {

// Seventeen columns of data, parts 0 to 16 in entryOfLine, and the check.
constexpr std::size_t EntryColumns = 18;
constexpr std::string_view StateSuffix = ".state";
std::atomic<std::uint64_t> journalCount{0};

// Any negative value becomes "-", so this serves numbers where negative means none. Times that may
// lie before the epoch are written without it.
void addNumber(std::string& line, std::int64_t value) {
  line += value < 0 ? std::string("-") : std::to_string(value);
  line += '\t';
}

// An unsigned number has no value to spare for "none", so the caller says it.
void addUnsigned(std::string& line, std::uint64_t value, bool none) {
  line += none ? std::string("-") : std::to_string(value);
  line += '\t';
}

std::string checkOf(std::string_view text) {
  // Sixteen digits, padded with zeros, and the terminating null. The fixed width lets entryOfLine
  // compare the check as text.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, pathHash(text));
  return hex;
}

// "-" (none: -1) or a decimal number of at least 0; any number when
// negativeToo (a time before the epoch).
bool numberOf(std::string_view text, std::int64_t& value, bool negativeToo = false) {
  if (text == "-") {
    value = -1;
    return true;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the column: "12x", an empty column and a value too large for 64 bits are
  // all refused.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
         (negativeToo || value >= 0);
}

bool unsignedOf(std::string_view text, std::uint64_t& value) {
  if (text == "-") {
    value = 0;
    return true;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The reason is written without escaping, so a blank or a line end in it would break the formats
// that hold it.
bool plainWord(std::string_view text) {
  return !text.empty() && text.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string_view toolVersion() { return FIGCONV_VERSION; }

bool isJournalName(std::string_view name) {
  // Longer than both together, so there is at least one character between prefix and suffix.
  return name.size() > JournalPrefix.size() + StateSuffix.size() &&
         name.compare(0, JournalPrefix.size(), JournalPrefix) == 0 &&
         name.compare(name.size() - StateSuffix.size(), StateSuffix.size(), StateSuffix) == 0;
}

// The process number keeps processes apart, the count keeps the threads of one process apart, and
// the time does so when a process number is used again.
std::string newJournalName() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string name(JournalPrefix);
  name += std::to_string(currentProcessId());
  name += '-';
  name += std::to_string(journalCount.fetch_add(1));
  name += '-';
  name += std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  name += StateSuffix;
  return name;
}

std::string entryLine(const StateEntry& entry) {
  std::string line = manifestPath(entry.name);
  line += '\t';
  line += manifestPath(entry.version);
  line += '\t';
  addNumber(line, entry.figureSize);
  // Written as it is: -5 is a valid time, which addNumber would turn into "-".
  line += std::to_string(entry.figureModified);
  line += '\t';
  addUnsigned(line, entry.figureInode, false);
  line += std::to_string(entry.figureChanged);
  line += '\t';
  addNumber(line, entry.memberSize);
  addNumber(line, entry.memberTime);
  addNumber(line, entry.memberCrc);
  addNumber(line, entry.status);
  addNumber(line, entry.bytes);
  line += kindName(entry.kind);
  line += '\t';
  line += entry.reason.empty() ? std::string("-") : entry.reason;
  line += '\t';
  // Size decides for all three output columns. An empty output has size 0 and still counts as an
  // output.
  const bool noOutput = entry.output.size < 0;
  addNumber(line, entry.output.size);
  addUnsigned(line, entry.output.inode, noOutput);
  if (noOutput) {
    line += "-\t";
  } else {
    line += std::to_string(entry.output.modified);
    line += '\t';
  }
  line += std::to_string(entry.written);
  line += '\t';
  // The hash covers the line so far, its last tab included, and entryOfLine hashes the same span.
  // A column added after this point would be outside the check.
  line += checkOf(line);
  line += '\n';
  return line;
}

std::optional<StateEntry> entryOfLine(std::string_view line) {
  const std::size_t last = line.rfind('\t');
  if (last == std::string_view::npos ||
      line.substr(last + 1) != checkOf(line.substr(0, last + 1))) {
    return std::nullopt;
  }
  std::string_view parts[EntryColumns];
  std::size_t count = 0;
  for (std::size_t start = 0; count < EntryColumns;) {
    const std::size_t tab = line.find('\t', start);
    // In the last column tab is npos, and substr then takes the rest of the line.
    parts[count++] = line.substr(start, tab - start);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (count != EntryColumns || parts[0].empty() || parts[1].empty()) return std::nullopt;
  StateEntry entry;
  entry.name = unescapedPath(parts[0]);
  entry.version = unescapedPath(parts[1]);
  std::int64_t status = 0;
  std::int64_t outputModified = 0;
  const std::optional<FigureKind> kind = kindNamed(parts[11]);
  // Columns are read by position, in the order entryLine writes them. One bad column refuses the
  // whole line, so the caller gets no half-filled entry.
  if (!numberOf(parts[2], entry.figureSize) || !numberOf(parts[3], entry.figureModified, true) ||
      !unsignedOf(parts[4], entry.figureInode) || !numberOf(parts[5], entry.figureChanged, true) ||
      !numberOf(parts[6], entry.memberSize) || !numberOf(parts[7], entry.memberTime, true) ||
      !numberOf(parts[8], entry.memberCrc) || !numberOf(parts[9], status) || status > 255 ||
      !numberOf(parts[10], entry.bytes) || !kind || !plainWord(parts[12]) ||
      !numberOf(parts[13], entry.output.size) || !unsignedOf(parts[14], entry.output.inode) ||
      !numberOf(parts[15], outputModified, true) || !numberOf(parts[16], entry.written, true)) {
    return std::nullopt;
  }
  entry.status = static_cast<int>(status);
  entry.kind = *kind;
  entry.reason = std::string(parts[12]);
  // numberOf gives -1 for "-", but a missing output has time 0 in OutputIdentity. The text is
  // asked, not the number, since -1 may also be a real time.
  entry.output.modified = parts[15] == "-" ? 0 : outputModified;
  return entry;
}

bool parseStateText(std::string_view text, std::vector<StateEntry>& entries) {
  if (text.compare(0, FolderStateHeader.size(), FolderStateHeader) != 0) return false;
  std::size_t start = FolderStateHeader.size();
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // none, or a line cut short
    // A damaged line costs its own entry and no more: the lines after it are still read.
    if (std::optional<StateEntry> entry = entryOfLine(text.substr(start, end - start))) {
      entries.push_back(std::move(*entry));
    }
    start = end + 1;
  }
  return true;
}

// All three must agree: the inode tells a file put in place later from the recorded one, even at
// the same size and time.
bool outputMatches(const StateEntry& entry, const std::optional<FileStamp>& output) {
  return entry.output.size >= 0 && output && output->type == EntryType::file &&
         output->size == entry.output.size && output->inode == entry.output.inode &&
         output->modified == entry.output.modified;
}

std::optional<StateEntry> entryOfOldState(std::string_view text) {
  constexpr std::string_view Header = "figtool batch state ";
  if (text.compare(0, Header.size(), Header) != 0 || text.empty() || text.back() != '\n') {
    return std::nullopt;
  }
  // Its lines: the header; in state 2 the version; the figure's listed
  // path; its numbers.
  std::vector<std::string_view> lines;
  // The text is known to end in a line end, so find succeeds for each line.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const bool second = lines[0] == "figtool batch state 2";
  if (!second && lines[0] != "figtool batch state 1") return std::nullopt;
  if (lines.size() != (second ? 4u : 3u)) return std::nullopt;
  StateEntry entry;
  std::string_view listed = lines[second ? 2 : 1];
  // The old files hold the path below SRC, entries now the bare name: "a/b/plan.fgz" gives
  // "plan.fgz".
  if (const std::size_t slash = listed.rfind('/'); slash != std::string_view::npos) {
    listed = listed.substr(slash + 1);
  }
  entry.name = unescapedPath(listed);
  if (entry.name.empty()) return std::nullopt;
  // A state 1 is never up to date: its version is none.
  entry.version = second ? std::string(lines[1]) : std::string("-");
  // The numbers of a state 1 are not read, so the entry keeps its defaults, status -1 among them.
  if (!second) return entry;
  const std::string numbers(lines[3]);
  char kind[32] = {};
  int consumed = 0;
  // %n is not counted in the result, hence 7 for eight targets. It stores where the reason begins,
  // and consumed stays 0 if the scan ends before it. %31s leaves room for the null in kind.
  if (std::sscanf(numbers.c_str(),
                  "%" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNu64 " %d %" SCNd64 " %31s %n",
                  &entry.figureSize, &entry.figureModified, &entry.figureChanged,
                  &entry.figureInode, &entry.status, &entry.bytes, kind, &consumed) != 7 ||
      consumed <= 0) {
    return std::nullopt;
  }
  const std::optional<FigureKind> named = kindNamed(kind);
  entry.reason = numbers.substr(static_cast<std::size_t>(consumed));
  if (!named || entry.status < -1 || entry.status > 255 || !plainWord(entry.reason)) {
    return std::nullopt;
  }
  entry.kind = *named;
  return entry;
}

std::string_view freshnessName(Freshness freshness) {
  switch (freshness) {
    case Freshness::upToDate: return "up_to_date";
    case Freshness::fresh: return "new";
    case Freshness::changed: return "changed";
    case Freshness::failedBefore: return "failed_before";
    case Freshness::forced: return "forced";
  }
  return "";
}

namespace {

bool sameFigure(const StateEntry& entry, const FileStamp& figure, const MemberStamp* member) {
  const bool sameFile = entry.figureSize == figure.size &&
                        entry.figureModified == figure.modified &&
                        entry.figureChanged == figure.changed && entry.figureInode == figure.inode;
  // An entry with a member's size belongs to an archive member and does not stand for a plain
  // file, nor the other way round.
  if (member == nullptr) return sameFile && entry.memberSize < 0;
  if (entry.memberSize < 0) return false;
  // A rewritten archive has a new stamp, but a member still recorded with size 500 and time 1000
  // holds if the archive gives the same two. Unknown values, -1 on both sides, must not count as
  // equal.
  return sameFile || (member->size >= 0 && member->time >= 0 && entry.memberSize == member->size &&
                      entry.memberTime == member->time);
}

}  // namespace

Freshness freshnessOf(const std::vector<const StateEntry*>& entries, const FileStamp& figure,
                      const std::optional<FileStamp>& output, const StateEntry** recorded,
                      const MemberStamp* member) {
  if (recorded != nullptr) *recorded = nullptr;
  if (entries.empty()) return Freshness::fresh;
  const StateEntry* newest = nullptr;
  const StateEntry* current = nullptr;
  for (const StateEntry* entry : entries) {
    // With equal times the later entry in the list wins.
    if (newest == nullptr || entry->written >= newest->written) newest = entry;
    // newest is taken from all entries, current from those that record the output in place. With
    // entry 10 matching and entry 20 without output, newest is 20 and current is 10.
    if (!outputMatches(*entry, output)) continue;
    if (current == nullptr || entry->written >= current->written) current = entry;
  }
  if (recorded != nullptr) *recorded = current;
  // Any entry may prove the figure up to date, not just the newest: a run killed between
  // journaling its entry and renaming the output leaves a newer entry that does not match, while
  // the older one still holds.
  for (const StateEntry* entry : entries) {
    if (outputMatches(*entry, output) && entry->version == toolVersion() &&
        entry->kind != FigureKind::notRead && entry->kind != FigureKind::skipped &&
        entry->status >= 0 && entry->bytes >= 0 && sameFigure(*entry, figure, member)) {
      if (recorded != nullptr) *recorded = entry;
      return Freshness::upToDate;
    }
  }
  // The newest entry gives the reason, since it tells how the last try ended.
  if (newest->kind == FigureKind::notRead || newest->kind == FigureKind::skipped ||
      newest->status < 0 || newest->bytes < 0) {
    return Freshness::failedBefore;
  }
  return Freshness::changed;
}

}  // namespace figconv::tree
