// The two lines of one entity: its class marker line ("z1" to "z4") and its
// data line with the entity's numbers (and, for a text, keyword and string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "figure/figure_tables.hpp"
#include "output/output_channel.hpp"
#include "output/real_field.hpp"

// A function that its callers take in whole.
#if defined(_MSC_VER)
#define FIGCONV_ENTITY_INLINE __forceinline
#else
#define FIGCONV_ENTITY_INLINE inline __attribute__((always_inline))
#endif

namespace figconv {

// Bytes of lines put straight into memory, with the appends of a
// StreamLine but without keeping where each value ends: what formatRecords
// writes into a chunk. The caller sees to the room and the line ends.
class LineBytes {
 public:
  explicit LineBytes(char* out) : out_(out) {}
  void append(const char* text, std::size_t count) {
    std::memcpy(out_ + length_, text, count);
    length_ += count;
  }
  void appendChar(char c) { out_[length_++] = c; }
  char* extend(std::size_t count) {
    char* place = out_ + length_;
    length_ += count;
    return place;
  }
  std::size_t size() const { return length_; }

 private:
  char* out_;
  std::size_t length_ = 0;
};

// A class marker line is always two characters, "z1" to "z4".
constexpr std::size_t ZClassLength = 2;

struct TextKind {
  const char* keyword;  // two letters and the blank that ends them
  const char* zClass;
};
TextKind textKind(const TextRecord& record);

// The builders are defined here, so that the writer's loop over a group
// takes them in: into LineBytes, whose lines have fixed lengths up to a
// text's string, each field then goes to a place known in advance.
namespace entity_lines {

inline std::size_t at(std::int16_t i) { return static_cast<std::size_t>(i); }

// The class marker from three flag bits, the first set of them deciding:
// bit 0 gives z1, else bit 1 z3, else bit 2 z4; none gives z2. Looked up,
// not branched on: flags that change from record to record mislead every
// branch.
constexpr char ZClassOfBits[8][3] = {"z2", "z1", "z3", "z1", "z4", "z1", "z3", "z1"};

// Circles and points share one rule: 0x20 gives z1, else 0x40 z3, else 0x80 z4.
inline const char* flagZClass(std::uint8_t flags) { return ZClassOfBits[(flags >> 5) & 7]; }

// Each number goes straight into the line as one 15-character value.
template <typename Line>
void appendSingle(Line& line, std::uint32_t bits) {
  formatSingleTo(bits, line.extend(15));
}

// A 16.16 fixed-point value: divided exactly, then rounded to the nearest
// single, so that large values lose their low fraction bits.
template <typename Line>
void appendFixedPoint(Line& line, std::int32_t value) {
  formatFixedPointTo(value, line.extend(15));
}

// A value in units of 1/10000, divided in extended precision and formatted as
// it is.
template <typename Line>
void appendScaled(Line& line, std::int16_t value) {
  formatScaledTo(value, line.extend(15));
}

// The difference of two singles, in extended precision.
template <typename Line>
void appendDifference(Line& line, std::uint32_t to, std::uint32_t from) {
  formatDifferenceTo(to, from, line.extend(15));
}

}  // namespace entity_lines

// The class marker of a record, from its flag bits.
inline const char* lineZClass(const LineRecord& record) {
  // 0x20 of the first flags gives z1, else 0x20 of the second z3, else
  // 0x80 of the second z4.
  const unsigned a = record.zFlagsA();
  const unsigned b = record.zFlagsB();
  return entity_lines::ZClassOfBits[((a >> 5) & 1) | ((b >> 4) & 2) | ((b >> 5) & 4)];
}

inline const char* circleZClass(const CircleRecord& record) {
  return entity_lines::flagZClass(record.zFlags());
}

inline const char* pointZClass(const PointRecord& record) {
  return entity_lines::flagZClass(record.zFlags());
}

// Each builds both lines of record i (1 to the table's count): its class
// marker line and its data line, into a StreamLine or LineBytes each.

// Every data line: its opening text, then its numbers, each after one
// separating blank (for lines, the opening text is that blank alone).
template <typename Line>
FIGCONV_ENTITY_INLINE void buildLineEntity(const FigureTables& tables, std::int16_t i, Line& marker,
                                           Line& line) {
  const LineRecord& record = tables.lines[entity_lines::at(i)];
  marker.append(lineZClass(record), 2);
  line.appendChar(' ');
  entity_lines::appendSingle(line, record.x1());
  line.appendChar(' ');
  entity_lines::appendSingle(line, record.y1());
  line.appendChar(' ');
  entity_lines::appendSingle(line, record.x2());
  line.appendChar(' ');
  entity_lines::appendSingle(line, record.y2());
}

template <typename Line>
FIGCONV_ENTITY_INLINE void buildCircleEntity(const FigureTables& tables, std::int16_t i,
                                             Line& marker, Line& line) {
  const CircleRecord& circle = tables.circles[entity_lines::at(i)];
  marker.append(circleZClass(circle), 2);
  // The scaled value stands sixth, although it comes before the fixed-point
  // values in the record.
  line.append("ci ", 3);
  entity_lines::appendSingle(line, circle.real1());
  line.appendChar(' ');
  entity_lines::appendSingle(line, circle.real2());
  line.appendChar(' ');
  entity_lines::appendSingle(line, circle.real3());
  line.appendChar(' ');
  entity_lines::appendFixedPoint(line, circle.fixed1());
  line.appendChar(' ');
  entity_lines::appendFixedPoint(line, circle.fixed2());
  line.appendChar(' ');
  entity_lines::appendScaled(line, circle.scaled());
  line.appendChar(' ');
  entity_lines::appendFixedPoint(line, circle.fixed3());
}

template <typename Line>
FIGCONV_ENTITY_INLINE void buildPointEntity(const FigureTables& tables, std::int16_t i,
                                            Line& marker, Line& line) {
  const PointRecord& point = tables.points[entity_lines::at(i)];
  marker.append(pointZClass(point), 2);
  line.append("pt ", 3);
  entity_lines::appendSingle(line, point.x());
  line.appendChar(' ');
  entity_lines::appendSingle(line, point.y());
}

template <typename Line>
FIGCONV_ENTITY_INLINE void buildTextEntity(const FigureTables& tables, std::int16_t i, Line& marker,
                                           Line& line) {
  // Once the texts are ordered, their strings stand where they were read, in
  // another order: the string of the text a few lines ahead is asked for
  // from memory while this line is built, so that it is in the cache when its
  // turn comes (without it, a figure of long strings spent much of its text
  // lines waiting for them). Only a hint: nothing else changes. (Written
  // here, not in a function of its own: a function that does nothing but
  // prefetch counts as having no effect, and its calls are dropped.)
#if defined(__GNUC__) || defined(__clang__)
  constexpr std::size_t StringsAhead = 8;
  if (entity_lines::at(i) + StringsAhead < tables.textStringOf.size()) {
    const auto* ahead = reinterpret_cast<const char*>(
        &tables.textStrings[tables.textStringOf[entity_lines::at(i) + StringsAhead]]);
    // Its 256 bytes, wherever they start, lie on at most five 64-byte lines.
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + 64);
    __builtin_prefetch(ahead + 128);
    __builtin_prefetch(ahead + 192);
    __builtin_prefetch(ahead + sizeof(TextString) - 1);
  }
#endif
  const TextRecord& text = tables.texts[entity_lines::at(i)];
  const TextKind kind = textKind(text);
  marker.append(kind.zClass, 2);
  line.append(kind.keyword, 3);
  entity_lines::appendSingle(line, text.x1());
  line.appendChar(' ');
  entity_lines::appendSingle(line, text.y1());
  line.appendChar(' ');
  entity_lines::appendDifference(line, text.x2(), text.x1());
  line.appendChar(' ');
  entity_lines::appendDifference(line, text.y2(), text.y1());
  // The string follows an opening double quote, byte for byte, with no
  // closing quote and nothing escaped.
  line.append(" \"", 2);
  const TextString& string = textString(tables, entity_lines::at(i));
  line.append(reinterpret_cast<const char*>(string.bytes.data()), string.length);
}

}  // namespace figconv
