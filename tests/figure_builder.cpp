/*
 * Turns a description into the bytes of a figure file, line by line. The output starts as 400 zero
 * bytes that the header lines fill in place, and each string, byte run or record is appended
 * behind them. Automatic text offsets and the cut wait until every line has been read, because
 * strings may follow the texts that refer to them. A refused line ends the build with an exception
 * carrying its number.
 */
#include "figure_builder.hpp"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace figtest {

namespace {

struct Line {
  std::string keyword;
  std::string quoted;                         // for the quoted forms
  std::map<std::string, std::string> fields;  // name=value pairs
  long long number = 0;                       // for truncate
};

[[noreturn]] void fail(std::size_t lineNumber, const std::string& what) {
  throw std::runtime_error("figure description line " + std::to_string(lineNumber) + ": " + what);
}

// Takes everything between the first and the last quote, so quotes inside need no special search:
// "a\"b" yields a"b once unescaped. With a single quote both searches find the same place, which
// is refused.
std::string readQuoted(std::string_view text, std::size_t lineNumber) {
  const std::size_t open = text.find('"');
  const std::size_t close = text.rfind('"');
  if (open == std::string_view::npos || close == open) fail(lineNumber, "expected a quoted text");
  return unescape(text.substr(open + 1, close - open - 1));
}

// Base 0 lets strtoll choose by prefix: 0x10 is 16. The check of end refuses trailing characters,
// as in 12a.
long long parseInteger(const std::string& value, std::size_t lineNumber) {
  char* end = nullptr;
  const long long result = std::strtoll(value.c_str(), &end, 0);
  if (value.empty() || *end != '\0') fail(lineNumber, "not an integer: " + value);
  return result;
}

// Gives the bits to store: 1 becomes 0x3F800000, while a value with 0x is taken as the bits
// themselves, which allows patterns that no decimal number gives.
std::uint32_t parseSingleBits(const std::string& value, std::size_t lineNumber) {
  // Must come before strtof, which also accepts 0x and would read 0x3F800000 as the number
  // 1065353216.
  if (value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0) {
    return static_cast<std::uint32_t>(std::strtoull(value.c_str(), nullptr, 16));
  }
  char* end = nullptr;
  const float single = std::strtof(value.c_str(), &end);
  if (value.empty() || *end != '\0') fail(lineNumber, "not a real: " + value);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &single, sizeof bits);
  return bits;
}

// Keeps the low 16 bits, low byte first: -2 is stored as FE FF, and 65537 as 01 00.
void put16(std::vector<std::uint8_t>& out, long long value) {
  const auto v = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends one record's fields in the order of the calls and tracks which names of the line have
// been used. An absent field is written as zero, so a record's size never depends on the
// description. The line and the output are held by reference and must outlive the writer.
class RecordWriter {
 public:
  RecordWriter(const Line& line, std::size_t lineNumber, std::vector<std::uint8_t>& out)
      : line_(line), lineNumber_(lineNumber), out_(out) {
    for (const auto& field : line.fields) unused_.insert(field.first);
  }
  // Call after the last field: any name still unused then is one that this kind of record does not
  // have.
  void finish() const {
    if (!unused_.empty()) fail(lineNumber_, "unknown field " + *unused_.begin());
  }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void single(const char* name) {
    put32(out_, has(name) ? parseSingleBits(value(name), lineNumber_) : 0);
  }
  void int16(const char* name) {
    put16(out_, has(name) ? parseInteger(value(name), lineNumber_) : 0);
  }
  void int32(const char* name) {
    put32(out_, static_cast<std::uint32_t>(has(name) ? parseInteger(value(name), lineNumber_) : 0));
  }
  // Only the low 8 bits are kept, so 300 is stored as 44.
  void byte(const char* name) {
    out_.push_back(
        static_cast<std::uint8_t>(has(name) ? parseInteger(value(name), lineNumber_) : 0));
  }
  // Asking does not mark the field as used; only value() does.
  bool has(const char* name) const { return line_.fields.count(name) != 0; }
  // Every field the description gave must have been used.

 private:
  // Throws for an absent name, so the callers check has() first.
  const std::string& value(const char* name) {
    unused_.erase(name);
    return line_.fields.at(name);
  }
  const Line& line_;
  std::size_t lineNumber_;
  std::vector<std::uint8_t>& out_;
  std::set<std::string> unused_;
};

}  // namespace

std::string unescape(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      result.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'x': {
        // At most two characters are taken, so \x41B gives A and then B. At the end of the text
        // substr returns what is left, possibly nothing, which yields a zero byte.
        const std::string hex(text.substr(i + 1, 2));
        result.push_back(static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16)));
        i += 2;
        break;
      }
      case 'r': result.push_back('\r'); break;
      case 'n': result.push_back('\n'); break;
      case 't': result.push_back('\t'); break;
      case '0': result.push_back('\0'); break;
      default: result.push_back(c); break;
    }
  }
  return result;
}

std::vector<std::uint8_t> buildFigure(std::string_view description) {
  std::vector<std::uint8_t> out(400, 0);
  std::vector<std::size_t> autoOffsetPlaces;  // file offsets of texts' offset fields to fill in
  std::vector<std::size_t> stringLengths;
  long long truncateTo = -1;

  std::istringstream input{std::string(description)};
  std::string raw;
  std::size_t lineNumber = 0;
  while (std::getline(input, raw)) {
    ++lineNumber;
    std::string_view text(raw);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty() || text.front() == '#') continue;
    const std::size_t space = text.find_first_of(" \t");
    Line line;
    line.keyword = std::string(text.substr(0, space));
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : text.substr(space);

    if (line.keyword == "header-a" || line.keyword == "countline") {
      const std::string bytes = readQuoted(rest, lineNumber);
      // Keeps the copy inside its own 200-byte block, so that header-a cannot run into the count
      // line, nor the count line into the records.
      if (bytes.size() > 200) fail(lineNumber, "longer than a header block");
      std::memcpy(out.data() + (line.keyword == "header-a" ? 0 : 200), bytes.data(), bytes.size());
      continue;
    }
    if (line.keyword == "string" || line.keyword == "bytes") {
      const std::string bytes = readQuoted(rest, lineNumber);
      out.insert(out.end(), bytes.begin(), bytes.end());
      if (line.keyword == "string") {
        out.push_back(0);
        // The length leaves out the terminator, which the offset sum adds back. Raw bytes are not
        // entered here, so they do not shift any offset.
        stringLengths.push_back(bytes.size());
      }
      continue;
    }
    if (line.keyword == "truncate") {
      truncateTo =
          parseInteger(std::string(rest.substr(rest.find_first_not_of(" \t"))), lineNumber);
      continue;
    }

    std::istringstream words{std::string(rest)};
    std::string word;
    while (words >> word) {
      const std::size_t eq = word.find('=');
      if (eq == std::string::npos) fail(lineNumber, "expected name=value: " + word);
      // Splits at the first equals sign; a name given twice keeps its last value.
      line.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    RecordWriter record(line, lineNumber, out);
    // The order of the calls below is the layout in the file. A line takes 4 * 4 + 6 = 22 bytes, a
    // circle 32, a point 12 and a text 24.
    if (line.keyword == "line") {
      record.single("x1"), record.single("y1"), record.single("x2"), record.single("y2");
      record.byte("lt"), record.byte("lc"), record.byte("ly"), record.byte("reserved");
      record.byte("flagsA"), record.byte("flagsB");
    } else if (line.keyword == "circle") {
      record.single("real1"), record.single("real2"), record.single("real3");
      record.int16("scaled");
      record.int32("fixed1"), record.int32("fixed2"), record.int32("fixed3");
      record.byte("lt"), record.byte("lc"), record.byte("ly"), record.byte("reserved1");
      record.byte("flags"), record.byte("reserved2");
    } else if (line.keyword == "point") {
      record.single("x"), record.single("y");
      record.byte("ly"), record.byte("pn"), record.byte("flags"), record.byte("reserved");
    } else if (line.keyword == "text") {
      record.single("x1"), record.single("y1"), record.single("x2"), record.single("y2");
      // Taken after the four reals and before the offset is written, so out.size() is exactly the
      // place of the offset; the zero written next holds it until the end.
      if (!record.has("offset")) autoOffsetPlaces.push_back(out.size());
      record.int16("offset");
      record.int16("reserved");
      record.byte("cn"), record.byte("ly"), record.byte("sub"), record.byte("kind");
    } else {
      fail(lineNumber, "unknown piece " + line.keyword);
    }
    record.finish();
  }

  // Pairs the k-th text that has no offset= with the k-th string. After the strings ABC and DE,
  // the third such text gets 4 + 3 = 7. Texts beyond the last string get the total length.
  for (std::size_t k = 0; k < autoOffsetPlaces.size(); ++k) {
    std::size_t offset = 0;
    for (std::size_t s = 0; s < k && s < stringLengths.size(); ++s) offset += stringLengths[s] + 1;
    out[autoOffsetPlaces[k]] = static_cast<std::uint8_t>(offset & 0xFF);
    out[autoOffsetPlaces[k] + 1] = static_cast<std::uint8_t>((offset >> 8) & 0xFF);
  }
  // Comes after the offsets are filled in, as their places might no longer exist in a shortened
  // output. It only ever shortens, and -1 means no cut.
  if (truncateTo >= 0 && static_cast<std::size_t>(truncateTo) < out.size()) {
    out.resize(static_cast<std::size_t>(truncateTo));
  }
  return out;
}

}  // namespace figtest
