/*
 * Decodes and encodes the bytes of names. The strict decoder utf8Sequence serves both the UTF-8
 * check and the replacing conversion, which step through a view by the length it returns. The code
 * page 932 conversion walks its bytes by index instead and looks pairs up in a constant table.
 * Both conversions write their non-ASCII characters through appendUtf8, and no state is kept
 * between calls.
 */
#include "report/code_page.hpp"

#include <cstdint>

namespace figreport {

namespace {

// Lead bytes 0x81 to 0x9F and 0xE0 to 0xFC, second bytes 0x40 to 0xFC.
constexpr unsigned SecondBytes = 0xFC - 0x40 + 1;
// The rows one after another (the generated table has no braces per row).
constexpr std::uint16_t DoubleByteTable[] = {
#include "report/cp932_table.inc"
};
// The division rounds down, so the first assertion catches a table with a partial row. The second
// wants 31 + 29 = 60 rows of 189 entries, which keeps each index built from rowOfLead inside the
// table.
constexpr unsigned LeadRows = sizeof DoubleByteTable / sizeof DoubleByteTable[0] / SecondBytes;
static_assert(sizeof DoubleByteTable / sizeof DoubleByteTable[0] == LeadRows * SecondBytes);
static_assert(LeadRows == (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1));

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool isLeadByte(unsigned byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Closes the gap between the two lead ranges: 0x81 gives 0, 0x9F 30, 0xE0 31 and 0xFC 59. The lead
// must have passed isLeadByte, or the subtraction gives a row outside the table.
unsigned rowOfLead(unsigned lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
}

// The length of the well-formed UTF-8 sequence at the start of bytes, and
// its code point; 0 when none starts there.
std::size_t utf8Sequence(std::string_view bytes, char32_t& codePoint) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Reads the first byte unchecked, so bytes must not be empty; both callers test that in their
  // loops.
  const unsigned first = at(0);
  if (first < 0x80) {
    codePoint = first;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    value = first & 0x1F;
    least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    value = first & 0x0F;
    least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    value = first & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (at(i) & 0x3F);
  }
  // Refuses what has the right bit pattern but no right to it: E0 80 AF decodes to 0x2F, below the
  // 0x800 that three bytes must reach, and F4 90 80 80 to 0x110000.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

}  // namespace

void appendUtf8(std::string& text, char32_t codePoint) {
  const auto put = [&text](char32_t value) { text += static_cast<char>(value); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

bool isUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = utf8Sequence(bytes, codePoint);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string utf8WithReplacement(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    std::size_t length = utf8Sequence(bytes, codePoint);
    if (length == 0) {
      codePoint = ReplacementCharacter;
      // Skips one byte only, so that a valid sequence right after a bad byte is still found.
      length = 1;
    }
    appendUtf8(text, codePoint);
    bytes.remove_prefix(length);
  }
  return text;
}

std::optional<std::string> utf8OfCp932(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 3 / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else if (byte >= 0xA1 && byte <= 0xDF) {
      appendUtf8(text, 0xFF61 + (byte - 0xA1));
    } else if (isLeadByte(byte) && i + 1 < bytes.size()) {
      // Takes the second byte out of the loop's hands, so a 0x5C there is never read as a
      // backslash.
      const unsigned second = static_cast<unsigned char>(bytes[++i]);
      if (second < 0x40 || second > 0xFC) return std::nullopt;
      // For 82 A0 the index is 1 * 189 + 96 = 285. An entry of 0 marks an unassigned pair.
      const char32_t codePoint = DoubleByteTable[rowOfLead(byte) * SecondBytes + (second - 0x40)];
      if (codePoint == 0) return std::nullopt;
      appendUtf8(text, codePoint);
    } else {
      return std::nullopt;
    }
  }
  return text;
}

}  // namespace figreport
