#include "figure/figure_loader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/dos_path.hpp"

namespace figconv {

namespace {

// Sequential reads of the open figure file through a buffer, so that string
// bytes can be taken one at a time without one system call each. Reads
// deliver exactly what unbuffered reads would: a request that runs past the
// end of the file delivers the bytes up to the end, leaves ShortReadError
// pending and stops the reader; so does a refused read, with the system's
// number. Nothing that is read after such a stop could reach the output (the
// pending error ends the run at its first output line), so a stopped reader
// reads no more.
class FigureReader {
 public:
  FigureReader(System& system, IoState& io, FileHandle file, std::int64_t fileSize)
      : system_(system), io_(io), file_(file), fileSize_(fileSize) {}

  bool stopped() const { return stopped_; }
  std::uint64_t bytesDelivered() const { return delivered_; }
  // The bytes after the read position by the file's size when it was opened;
  // -1 when the system cannot tell. Only a guess of what reads will deliver.
  std::int64_t bytesLeft() const {
    if (fileSize_ < 0) return -1;
    const auto delivered = static_cast<std::int64_t>(delivered_);
    return fileSize_ > delivered ? fileSize_ - delivered : 0;
  }

  void read(std::uint8_t* target, std::size_t count) { take(target, count); }
  void skip(std::size_t count) { take(nullptr, count); }
  // The bytes in the buffer after the read position: reading them needs no
  // system call and cannot stop the reader.
  std::size_t buffered() const { return end_ - begin_; }

  // The end-of-file test: true when no byte is left after the read position.
  bool atEnd() {
    if (begin_ < end_) return false;
    if (stopped_) return true;
    const EndOfFileResult result = system_.endOfFile(file_);
    if (sawInterrupt()) return true;
    if (result.error != 0) {
      io_.pendingIoError = result.error;
      stopped_ = true;
      return true;
    }
    return result.atEnd;
  }

 private:
  // Delivers the next count bytes to target, or drops them when target is
  // null.
  void take(std::uint8_t* target, std::size_t count) {
    while (count > 0) {
      if (begin_ == end_ && !refill()) {
        stopShort();
        return;
      }
      const std::size_t taken = std::min(count, end_ - begin_);
      if (target != nullptr) {
        std::memcpy(target, buffer_.data() + begin_, taken);
        target += taken;
      }
      begin_ += taken;
      count -= taken;
      delivered_ += taken;
    }
  }

  bool refill() {
    if (stopped_) return false;
    const ReadResult result = system_.read(file_, buffer_.data(), buffer_.size());
    if (sawInterrupt()) return false;
    if (result.error != 0) {
      io_.pendingIoError = result.error;
      stopped_ = true;
      return false;
    }
    begin_ = 0;
    end_ = std::min(result.count, buffer_.size());
    return end_ > 0;
  }

  void stopShort() {
    if (!stopped_) io_.pendingIoError = ShortReadError;
    stopped_ = true;
  }

  bool sawInterrupt() {
    if (!system_.interruptRequested()) return false;
    io_.interrupted = true;
    stopped_ = true;
    return true;
  }

  System& system_;
  IoState& io_;
  FileHandle file_;
  std::int64_t fileSize_;
  bool stopped_ = false;
  // Not cleared: only [begin_, end_), what the last read delivered, is read.
  std::array<std::uint8_t, 32768> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t delivered_ = 0;
};

// The acceptance test: an entry that exists and is neither a directory nor a
// volume label.
bool passesSearchTest(System& system, IoState& io, const std::string& candidate,
                      SearchObserver* observer) {
  const AttributeResult result = system.queryAttributes(candidate);
  if (system.interruptRequested()) io.interrupted = true;
  CandidateVerdict verdict = CandidateVerdict::accepted;
  if (!result.found)
    verdict = CandidateVerdict::missing;
  else if (result.attributes & AttributeDirectory)
    verdict = CandidateVerdict::directory;
  else if (result.attributes & AttributeVolumeLabel)
    verdict = CandidateVerdict::volumeLabel;
  if (observer != nullptr) observer->candidateTested(candidate, verdict);
  return verdict == CandidateVerdict::accepted;
}

// Records where the reader stopped, the first time it does.
void noteStop(const FigureReader& reader, LoadOutcome& outcome, FilePart part, std::size_t at) {
  if (reader.stopped() && outcome.stoppedIn == FilePart::none) {
    outcome.stoppedIn = part;
    outcome.stoppedAt = at;
  }
}

// Reads records 1 to count into the table, which grows with them; returns
// how many were read whole. A record cut short by the end of the file is not
// counted; what it holds is never looked at (the error it left pending ends
// the run before any record is used).
template <typename Record>
std::int16_t readTable(FigureReader& reader, std::int16_t count, std::vector<Record>& table,
                       std::size_t capacity, LoadOutcome& outcome, FilePart part) {
  std::int16_t whole = 0;
  // Room for the records that the rest of the file holds, made at once, so
  // that the table is not moved again and again as it grows; a file that
  // holds more than its size said grows it further record by record.
  const std::int64_t left = reader.bytesLeft();
  if (count > 0 && left > 0) {
    const auto fit = std::min(static_cast<std::size_t>(count),
                              static_cast<std::size_t>(left) / sizeof(Record{}.bytes));
    if (fit > 0) growTable(table, fit, capacity);
  }
  for (int k = 1; k <= count && !reader.stopped(); ++k) {
    const auto position = static_cast<std::size_t>(k);
    growTable(table, position, capacity);
    reader.read(table[position].bytes.data(), table[position].bytes.size());
    if (reader.stopped()) {
      noteStop(reader, outcome, part, position);
      break;
    }
    whole = static_cast<std::int16_t>(k);
  }
  return whole;
}

// Strings 1 to n - 1 take the bytes between their offset and the next text's
// offset, less one terminator byte; the last string runs to the end of the
// file, whose last byte is its terminator. Bytes past MaxTextLength are read
// and dropped, so every string stays in step with the file.
void readStrings(FigureReader& reader, FigureTables& tables, LoadOutcome& outcome,
                 ReadExtent extent) {
  const auto n = static_cast<std::size_t>(tables.textCount);
  growTable(tables.textStrings, n, MaxTexts);
  StringStatistics& statistics = outcome.strings;
  for (std::size_t i = 1; i < n && !reader.stopped(); ++i) {
    TextString& text = tables.textStrings[i];
    text.length = 0;
    const std::int16_t first = tables.texts[i].stringOffset();
    const auto last = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(tables.texts[i + 1].stringOffset()) - 2u);
    if (first <= last) {
      const std::size_t length = static_cast<std::size_t>(last - first) + 1;
      const std::size_t kept = std::min(length, MaxTextLength);
      reader.read(text.bytes.data(), kept);
      text.length = static_cast<std::uint8_t>(kept);
      reader.skip(length - kept);
      if (kept < length) {
        ++statistics.cut;
        statistics.droppedBytes += length - kept;
      }
    } else {
      ++statistics.notIncreasing;
    }
    reader.skip(1);  // the terminator
    noteStop(reader, outcome, FilePart::strings, i);
    if (!reader.stopped()) ++statistics.read;
  }
  if (reader.stopped()) return;

  // The last string: every byte up to the end of the file, less the last.
  std::array<std::uint8_t, MaxTextLength + 1> head{};
  std::size_t total = 0;
  // Byte by byte until the end-of-file test holds; the bytes already in the
  // reader's buffer are taken all at once, as they would pass the test and
  // be read one by one alike.
  const bool whole = extent == ReadExtent::wholeFile;
  while ((whole || total <= head.size()) && !reader.atEnd()) {
    const std::size_t count = std::max<std::size_t>(reader.buffered(), 1);
    const std::size_t kept = total < head.size() ? std::min(count, head.size() - total) : 0;
    if (kept > 0) reader.read(head.data() + total, kept);
    if (count > kept) reader.skip(count - kept);
    if (reader.stopped()) break;
    total += count;
  }
  noteStop(reader, outcome, FilePart::strings, n);
  TextString& text = tables.textStrings[n];
  const std::size_t length = total == 0 ? 0 : std::min(total - 1, MaxTextLength);
  std::copy_n(head.begin(), length, text.bytes.begin());
  text.length = static_cast<std::uint8_t>(length);
  if (reader.stopped()) return;
  ++statistics.read;
  if (total > 0 && total - 1 > MaxTextLength) {
    ++statistics.cut;
    statistics.droppedBytes += total - 1 - MaxTextLength;
  }
}

}  // namespace

std::string searchDirName(int number) {
  std::string suffix = std::to_string(number) + "_";
  return "ZUKEI_" + suffix.substr(0, 2);
}

namespace {

// searchFile's search with each candidate built in `candidate`, whose storage
// the caller keeps from search to search; true when one passed, which
// candidate then holds.
bool searchInto(System& system, IoState& io, const std::string& path,
                std::string_view directoryList, SearchObserver* observer, std::string& candidate) {
  if (passesSearchTest(system, io, path, observer)) {
    candidate = path;
    return true;
  }
  std::size_t i = 0;
  while (i < directoryList.size() && !io.interrupted) {
    candidate.clear();
    bool lastWasSeparator = false;  // the entry's last byte is ":" or "\"
    while (i < directoryList.size() && directoryList[i] != ';') {
      const auto byte = static_cast<std::uint8_t>(directoryList[i]);
      candidate.push_back(directoryList[i++]);
      lastWasSeparator = byte == ':' || byte == '\\';
      if (isLeadByte(byte) && i < directoryList.size()) {
        candidate.push_back(directoryList[i++]);  // the pair counts as its lead byte
      }
    }
    ++i;  // the ";" after the entry
    if (!lastWasSeparator) candidate.push_back('\\');
    candidate += path;
    if (passesSearchTest(system, io, candidate, observer)) return true;
  }
  return false;
}

}  // namespace

std::string searchFile(System& system, IoState& io, const std::string& path,
                       std::string_view directoryList, SearchObserver* observer) {
  std::string candidate;
  if (searchInto(system, io, path, directoryList, observer, candidate)) return candidate;
  return {};
}

std::string locateFigure(System& system, IoState& io, const std::string& figureName,
                         SearchObserver* observer) {
  // The directories' names, made once.
  static const std::array<std::string, 99> directories = [] {
    std::array<std::string, 99> names;
    for (int i = 1; i <= 99; ++i) names[static_cast<std::size_t>(i - 1)] = searchDirName(i);
    return names;
  }();
  std::string candidate;  // one for every directory
  for (int i = 1; i <= 99 && !io.interrupted; ++i) {
    const std::string& directory = directories[static_cast<std::size_t>(i - 1)];
    if (searchInto(system, io, figureName, directory, observer, candidate) && !candidate.empty())
      return candidate;
  }
  return {};
}

CountReading readCount(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) return {};
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    negative = field[i] == '-';
    if (++i == field.size()) return {};
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  if (field[i] == '$') {
    for (++i; i < field.size(); ++i, ++digits) {
      const char c = field[i];
      unsigned digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
      else
        return {};
      value = value * 16 + digit;
      if (value > 0xFFFFFFFFu) return {};
    }
  } else {
    for (; i < field.size(); ++i, ++digits) {
      const char c = field[i];
      if (c < '0' || c > '9') return {};
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 2147483647u) return {};
    }
  }
  if (digits == 0) return {};
  auto bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return {static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu)), true};
}

std::int16_t parseCount(std::string_view field) { return readCount(field).value; }

Counts parseCountLine(const std::array<std::uint8_t, HeaderBlockSize>& headerBlockB,
                      std::array<CountField, 4>* fields) {
  std::string_view rest(reinterpret_cast<const char*>(headerBlockB.data()), CountLineSize);
  std::int16_t values[4] = {0, 0, 0, 0};
  std::array<CountField, 4> found{CountField::missing, CountField::missing, CountField::missing,
                                  CountField::missing};
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) break;  // this count and all later ones stay 0
    const CountReading reading = readCount(rest.substr(0, comma));
    values[k] = reading.value;
    found[k] = reading.number ? CountField::number : CountField::notANumber;
    rest.remove_prefix(comma + 1);
  }
  if (fields != nullptr) *fields = found;
  return {values[0], values[1], values[2], values[3]};
}

namespace {

// Reads the figure from the open file into the tables and closes it; the
// outcome already holds the name and the path.
void readFigure(System& system, IoState& io, FileHandle file, FigureTables& tables,
                LoadOutcome& outcome, ReadExtent extent = ReadExtent::wholeFile) {
  outcome.result = LoadResult::read;
  outcome.fileSize = system.fileSize(file);

  FigureReader reader(system, io, file, outcome.fileSize);
  std::array<std::uint8_t, HeaderBlockSize> headerBlockA{};
  std::array<std::uint8_t, HeaderBlockSize> headerBlockB{};
  reader.read(headerBlockA.data(), headerBlockA.size());
  noteStop(reader, outcome, FilePart::headerBlockA, 0);
  reader.read(headerBlockB.data(), headerBlockB.size());
  noteStop(reader, outcome, FilePart::headerBlockB, 0);
  std::copy_n(headerBlockB.begin(), CountLineSize, outcome.countLine.begin());

  outcome.counts = parseCountLine(headerBlockB, &outcome.countFields);
  tables.lineCount = outcome.counts.lines;
  tables.circleCount = outcome.counts.circles;
  tables.pointCount = outcome.counts.points;
  tables.textCount = outcome.counts.texts;

  Counts& present = outcome.present;
  present.lines =
      readTable(reader, tables.lineCount, tables.lines, MaxLines, outcome, FilePart::lines);
  present.circles =
      readTable(reader, tables.circleCount, tables.circles, MaxCircles, outcome, FilePart::circles);
  present.points =
      readTable(reader, tables.pointCount, tables.points, MaxPoints, outcome, FilePart::points);
  present.texts =
      readTable(reader, tables.textCount, tables.texts, MaxTexts, outcome, FilePart::texts);
  if (tables.textCount >= 1 && !reader.stopped()) readStrings(reader, tables, outcome, extent);
  outcome.bytesRead = reader.bytesDelivered();

  const std::uint16_t closeError = system.close(file);
  if (system.interruptRequested()) io.interrupted = true;
  if (closeError != 0) {
    io.pendingIoError = closeError;
    if (outcome.stoppedIn == FilePart::none) outcome.stoppedIn = FilePart::close;
  }
  outcome.error = io.pendingIoError;
  if (io.interrupted) outcome.result = LoadResult::interrupted;
}

// Sets the FigureName; false when it is too long to be looked for or shown.
bool nameFigure(std::string_view stem, FigureTables& tables, LoadOutcome& outcome) {
  tables.figureName = std::string(stem) + ".fgz";
  tables.textStringOf.clear();  // the strings are read in file order
  outcome.figureName = tables.figureName;
  if (tables.figureName.size() <= MaxFigureNameLength) return true;
  outcome.result = LoadResult::nameTooLong;
  return false;
}

}  // namespace

LoadOutcome loadFigure(System& system, IoState& io, std::string_view argument, FigureTables& tables,
                       SearchObserver* observer) {
  LoadOutcome outcome;
  if (!nameFigure(argument, tables, outcome)) return outcome;

  outcome.path = locateFigure(system, io, tables.figureName, observer);
  if (outcome.path.empty()) {
    outcome.result = io.interrupted ? LoadResult::interrupted : LoadResult::notFound;
    return outcome;
  }

  const OpenResult opened = system.openForReading(outcome.path);
  if (system.interruptRequested()) io.interrupted = true;
  if (opened.error != 0) io.pendingIoError = opened.error;
  const std::uint16_t openError = io.pendingIoError;
  io.pendingIoError = 0;
  if (openError != 0) {
    outcome.result = LoadResult::notOpened;
    outcome.openError = openError;
    outcome.openReason = opened.reason;
    outcome.notRegularFile = opened.notRegularFile;
    return outcome;
  }
  if (io.interrupted) {
    system.close(opened.handle);
    outcome.result = LoadResult::interrupted;
    return outcome;
  }
  readFigure(system, io, opened.handle, tables, outcome);
  return outcome;
}

LoadOutcome loadOpenFigure(System& system, IoState& io, FileHandle file, std::string_view stem,
                           std::string_view path, FigureTables& tables, ReadExtent extent) {
  LoadOutcome outcome;
  outcome.path = std::string(path);
  if (!nameFigure(stem, tables, outcome)) {
    system.close(file);
    return outcome;
  }
  readFigure(system, io, file, tables, outcome, extent);
  return outcome;
}

}  // namespace figconv
