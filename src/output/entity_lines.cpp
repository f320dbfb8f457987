#include "output/entity_lines.hpp"

#include "output/real_field.hpp"

namespace figconv {

namespace {

std::size_t at(std::int16_t i) { return static_cast<std::size_t>(i); }

// Circles and points share one rule: 0x20 gives z1, else 0x40 z3, else 0x80 z4.
const char* flagZClass(std::uint8_t flags) {
  if (flags & 0x20) return "z1";
  if (flags & 0x40) return "z3";
  if (flags & 0x80) return "z4";
  return "z2";
}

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

}  // namespace

const char* lineZClass(const LineRecord& record) {
  if (record.zFlagsA() & 0x20) return "z1";
  if (record.zFlagsB() & 0x20) return "z3";
  if (record.zFlagsB() & 0x80) return "z4";
  return "z2";
}

const char* circleZClass(const CircleRecord& record) { return flagZClass(record.zFlags()); }

const char* pointZClass(const PointRecord& record) { return flagZClass(record.zFlags()); }

TextKind textKind(const TextRecord& record) {
  switch (record.kindCode()) {
    case 0x20: return {"ch ", "z4"};
    case 0x40: return {"cs ", "z3"};
    case 0x41: return {"cr ", "z3"};
    case 0x42: return {"co ", "z3"};
    case 0x44: return {"cp ", "z3"};
    case 0x50: return {"ct ", "z3"};
    case 0x80: return {"c2 ", "z2"};
    case 0x00:
      switch (record.subCode()) {
        case 0x22: return {"cv ", "z2"};
        case 0x82: return {"cz ", "z2"};
        case 0x42: return {"ck ", "z2"};
        default: return {"ch ", "z2"};
      }
    default: return {"ch ", "z2"};
  }
}

// Every data line: its opening text, then its numbers, each after one
// separating blank (for lines, the opening text is that blank alone).
template <typename Line>
void buildLineEntity(const FigureTables& tables, std::int16_t i, Line& marker, Line& line) {
  const LineRecord& record = tables.lines[at(i)];
  marker.append(lineZClass(record), 2);
  line.appendChar(' ');
  appendSingle(line, record.x1());
  line.appendChar(' ');
  appendSingle(line, record.y1());
  line.appendChar(' ');
  appendSingle(line, record.x2());
  line.appendChar(' ');
  appendSingle(line, record.y2());
}

template <typename Line>
void buildCircleEntity(const FigureTables& tables, std::int16_t i, Line& marker, Line& line) {
  const CircleRecord& circle = tables.circles[at(i)];
  marker.append(circleZClass(circle), 2);
  // The scaled value stands sixth, although it comes before the fixed-point
  // values in the record.
  line.append("ci ", 3);
  appendSingle(line, circle.real1());
  line.appendChar(' ');
  appendSingle(line, circle.real2());
  line.appendChar(' ');
  appendSingle(line, circle.real3());
  line.appendChar(' ');
  appendFixedPoint(line, circle.fixed1());
  line.appendChar(' ');
  appendFixedPoint(line, circle.fixed2());
  line.appendChar(' ');
  appendScaled(line, circle.scaled());
  line.appendChar(' ');
  appendFixedPoint(line, circle.fixed3());
}

template <typename Line>
void buildPointEntity(const FigureTables& tables, std::int16_t i, Line& marker, Line& line) {
  const PointRecord& point = tables.points[at(i)];
  marker.append(pointZClass(point), 2);
  line.append("pt ", 3);
  appendSingle(line, point.x());
  line.appendChar(' ');
  appendSingle(line, point.y());
}

template <typename Line>
void buildTextEntity(const FigureTables& tables, std::int16_t i, Line& marker, Line& line) {
  // Once the texts are ordered, their strings stand where they were read, in
  // another order: the string of the text a few lines ahead is asked for
  // from memory while this line is built, so that it is in the cache when its
  // turn comes (without it, a figure of long strings spent much of its text
  // lines waiting for them). Only a hint: nothing else changes. (Written
  // here, not in a function of its own: a function that does nothing but
  // prefetch counts as having no effect, and its calls are dropped.)
#if defined(__GNUC__) || defined(__clang__)
  constexpr std::size_t StringsAhead = 8;
  if (at(i) + StringsAhead < tables.textStringOf.size()) {
    const auto* ahead = reinterpret_cast<const char*>(
        &tables.textStrings[tables.textStringOf[at(i) + StringsAhead]]);
    // Its 256 bytes, wherever they start, lie on at most five 64-byte lines.
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + 64);
    __builtin_prefetch(ahead + 128);
    __builtin_prefetch(ahead + 192);
    __builtin_prefetch(ahead + sizeof(TextString) - 1);
  }
#endif
  const TextRecord& text = tables.texts[at(i)];
  const TextKind kind = textKind(text);
  marker.append(kind.zClass, 2);
  line.append(kind.keyword, 3);
  appendSingle(line, text.x1());
  line.appendChar(' ');
  appendSingle(line, text.y1());
  line.appendChar(' ');
  appendDifference(line, text.x2(), text.x1());
  line.appendChar(' ');
  appendDifference(line, text.y2(), text.y1());
  // The string follows an opening double quote, byte for byte, with no
  // closing quote and nothing escaped.
  line.append(" \"", 2);
  const TextString& string = textString(tables, at(i));
  line.append(reinterpret_cast<const char*>(string.bytes.data()), string.length);
}

// The builders for both kinds of line.
template void buildLineEntity(const FigureTables&, std::int16_t, StreamLine&, StreamLine&);
template void buildCircleEntity(const FigureTables&, std::int16_t, StreamLine&, StreamLine&);
template void buildPointEntity(const FigureTables&, std::int16_t, StreamLine&, StreamLine&);
template void buildTextEntity(const FigureTables&, std::int16_t, StreamLine&, StreamLine&);
template void buildLineEntity(const FigureTables&, std::int16_t, LineBytes&, LineBytes&);
template void buildCircleEntity(const FigureTables&, std::int16_t, LineBytes&, LineBytes&);
template void buildPointEntity(const FigureTables&, std::int16_t, LineBytes&, LineBytes&);
template void buildTextEntity(const FigureTables&, std::int16_t, LineBytes&, LineBytes&);

}  // namespace figconv
