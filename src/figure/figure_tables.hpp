// The figure in memory: the four record tables as read from the figure file,
// with the texts' strings beside them.
//
// A record keeps all of its file bytes, reserved ones included, so that moving
// a record moves it unchanged; fields are decoded from the bytes at their
// offsets, little-endian, whatever the host's byte order.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace figconv {

constexpr std::size_t HeaderBlockSize = 200;
constexpr std::size_t CountLineSize = 100;
constexpr std::size_t LineRecordSize = 22;
constexpr std::size_t CircleRecordSize = 32;
constexpr std::size_t PointRecordSize = 12;
constexpr std::size_t TextRecordSize = 24;
constexpr std::size_t MaxTextLength = 255;

// Every count that a signed 16-bit count field can give fits its table, so no
// record that a file announces is ever dropped.
constexpr std::size_t MaxLines = 32767;
constexpr std::size_t MaxCircles = 32767;
constexpr std::size_t MaxPoints = 32767;
constexpr std::size_t MaxTexts = 32767;

namespace bytes {
inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int16_t le16s(const std::uint8_t* p) { return static_cast<std::int16_t>(le16(p)); }
inline std::int32_t le32s(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }
}  // namespace bytes

// Singles are handed on as their 32 bits; the real-number code widens them.
struct LineRecord {
  std::array<std::uint8_t, LineRecordSize> bytes{};

  std::uint32_t x1() const { return bytes::le32(&bytes[0]); }
  std::uint32_t y1() const { return bytes::le32(&bytes[4]); }
  std::uint32_t x2() const { return bytes::le32(&bytes[8]); }
  std::uint32_t y2() const { return bytes::le32(&bytes[12]); }
  std::uint8_t lt() const { return bytes[16]; }
  std::uint8_t lc() const { return bytes[17]; }
  std::uint8_t ly() const { return bytes[18]; }
  std::uint8_t zFlagsA() const { return bytes[20]; }
  std::uint8_t zFlagsB() const { return bytes[21]; }
};

struct CircleRecord {
  std::array<std::uint8_t, CircleRecordSize> bytes{};

  std::uint32_t real1() const { return bytes::le32(&bytes[0]); }
  std::uint32_t real2() const { return bytes::le32(&bytes[4]); }
  std::uint32_t real3() const { return bytes::le32(&bytes[8]); }
  std::int16_t scaled() const { return bytes::le16s(&bytes[12]); }  // units of 1/10000
  std::int32_t fixed1() const { return bytes::le32s(&bytes[14]); }  // 16.16 fixed point
  std::int32_t fixed2() const { return bytes::le32s(&bytes[18]); }
  std::int32_t fixed3() const { return bytes::le32s(&bytes[22]); }
  std::uint8_t lt() const { return bytes[26]; }
  std::uint8_t lc() const { return bytes[27]; }
  std::uint8_t ly() const { return bytes[28]; }
  std::uint8_t zFlags() const { return bytes[30]; }
};

struct PointRecord {
  std::array<std::uint8_t, PointRecordSize> bytes{};

  std::uint32_t x() const { return bytes::le32(&bytes[0]); }
  std::uint32_t y() const { return bytes::le32(&bytes[4]); }
  std::uint8_t ly() const { return bytes[8]; }
  std::uint8_t pn() const { return bytes[9]; }
  std::uint8_t zFlags() const { return bytes[10]; }
};

struct TextRecord {
  std::array<std::uint8_t, TextRecordSize> bytes{};

  std::uint32_t x1() const { return bytes::le32(&bytes[0]); }
  std::uint32_t y1() const { return bytes::le32(&bytes[4]); }
  std::uint32_t x2() const { return bytes::le32(&bytes[8]); }
  std::uint32_t y2() const { return bytes::le32(&bytes[12]); }
  std::int16_t stringOffset() const { return bytes::le16s(&bytes[16]); }
  std::uint8_t cn() const { return bytes[20]; }
  std::uint8_t ly() const { return bytes[21]; }
  std::uint8_t subCode() const { return bytes[22]; }
  std::uint8_t kindCode() const { return bytes[23]; }
};

// A text's string: any byte values, at most MaxTextLength of them.
struct TextString {
  std::uint8_t length = 0;
  std::array<std::uint8_t, MaxTextLength> bytes{};
};

// The tables are indexed from 1, as the figure file counts its records;
// element 0 is never used. A table's storage follows the figure: it is empty
// when the tables are made and grows, as records are read, to what the
// figure file holds (growTable), so that a run with no figure or a small one
// touches no more memory than it needs. Storage is never given back, so
// tables reused from run to run stop growing once they fit the largest
// figure; positions past what the current figure read keep what an earlier
// figure left there, and nothing reads them.
struct FigureTables {
  std::string figureName;  // the argument as typed, with ".fgz" appended

  std::int16_t lineCount = 0;  // 0 or less: the table is empty
  std::int16_t circleCount = 0;
  std::int16_t pointCount = 0;
  std::int16_t textCount = 0;

  std::vector<LineRecord> lines;
  std::vector<CircleRecord> circles;
  std::vector<PointRecord> points;
  std::vector<TextRecord> texts;
  std::vector<TextString> textStrings;  // in file order: position i was read for text i
  // Where the string of text position i stands in textStrings once the
  // ordering has moved the texts (which leaves the strings where they were
  // read); empty while the texts stand in file order. The loader empties
  // it; so must whoever puts strings into textStrings by hand.
  std::vector<std::uint16_t> textStringOf;
};

// The string of text position i, wherever the ordering has put the text.
inline const TextString& textString(const FigureTables& tables, std::size_t i) {
  return tables.textStringOf.empty() ? tables.textStrings[i]
                                     : tables.textStrings[tables.textStringOf[i]];
}

// The four tables, in the order of their groups in the stream.
enum class Group { lines, circles, points, texts };
constexpr Group Groups[] = {Group::lines, Group::circles, Group::points, Group::texts};

// The count of the group's table; 0 or less: the table is empty.
inline std::int16_t groupCount(const FigureTables& tables, Group group) {
  switch (group) {
    case Group::lines: return tables.lineCount;
    case Group::circles: return tables.circleCount;
    case Group::points: return tables.pointCount;
    case Group::texts: return tables.textCount;
  }
  return 0;
}

// Makes positions 1 to `positions` of the table exist (new ones zero-filled),
// growing by at least half its size at a time so that records read one after
// another are moved only a few times; never beyond `limit` positions.
template <typename Element>
void growTable(std::vector<Element>& table, std::size_t positions, std::size_t limit) {
  assert(positions <= limit);
  if (table.size() > positions) return;
  std::size_t size = table.size() + table.size() / 2;
  if (size < positions + 1) size = positions + 1;
  if (size < 64) size = 64;
  if (size > limit + 1) size = limit + 1;
  table.resize(size);
}

}  // namespace figconv
