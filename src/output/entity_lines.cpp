#include "output/entity_lines.hpp"

#include "extended/extended.hpp"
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

RealField single(std::uint32_t bits) { return formatRealField(widenSingle(bits)); }

// A 16.16 fixed-point value: divided exactly, then rounded to the nearest
// single, so that large values lose their low fraction bits.
RealField fixedPoint(std::int32_t value) {
  const Extended quotient = divide(fromInt32(value), fromInt32(65536));
  return formatRealField(widenSingle(roundToSingle(quotient)));
}

// A value in units of 1/10000, divided in extended precision and formatted as
// it is.
RealField scaled(std::int16_t value) {
  return formatRealField(divide(fromInt32(value), fromInt32(10000)));
}

// The difference of two singles, in extended precision.
RealField difference(std::uint32_t to, std::uint32_t from) {
  return formatRealField(subtract(widenSingle(to), widenSingle(from)));
}

bool writeZClassLine(OutputChannel& channel, const char* zClass) {
  writeText(channel, zClass);
  endLine(channel);
  return checkIoError(channel);
}

// Fields separated by one blank, after the line's opening text.
void writeFields(OutputChannel& channel, const RealField* fields, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) writeChar(channel, ' ');
    writeRealField(channel, fields[k]);
  }
}

bool finishLine(OutputChannel& channel) {
  endLine(channel);
  return checkIoError(channel);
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

bool writeLineEntity(OutputChannel& channel, const FigureTables& tables, std::int16_t i) {
  const LineRecord& line = tables.lines[at(i)];
  if (!writeZClassLine(channel, lineZClass(line))) return false;
  const RealField fields[] = {single(line.x1()), single(line.y1()), single(line.x2()),
                              single(line.y2())};
  writeChar(channel, ' ');
  writeFields(channel, fields, 4);
  return finishLine(channel);
}

bool writeCircleEntity(OutputChannel& channel, const FigureTables& tables, std::int16_t i) {
  const CircleRecord& circle = tables.circles[at(i)];
  if (!writeZClassLine(channel, circleZClass(circle))) return false;
  // The scaled value stands sixth, although it comes before the fixed-point
  // values in the record.
  const RealField fields[] = {single(circle.real1()),      single(circle.real2()),
                              single(circle.real3()),      fixedPoint(circle.fixed1()),
                              fixedPoint(circle.fixed2()), scaled(circle.scaled()),
                              fixedPoint(circle.fixed3())};
  writeText(channel, "ci ");
  writeFields(channel, fields, 7);
  return finishLine(channel);
}

bool writePointEntity(OutputChannel& channel, const FigureTables& tables, std::int16_t i) {
  const PointRecord& point = tables.points[at(i)];
  if (!writeZClassLine(channel, pointZClass(point))) return false;
  const RealField fields[] = {single(point.x()), single(point.y())};
  writeText(channel, "pt ");
  writeFields(channel, fields, 2);
  return finishLine(channel);
}

bool writeTextEntity(OutputChannel& channel, const FigureTables& tables, std::int16_t i) {
  const TextRecord& text = tables.texts[at(i)];
  const TextKind kind = textKind(text);
  if (!writeZClassLine(channel, kind.zClass)) return false;
  const RealField fields[] = {single(text.x1()), single(text.y1()),
                              difference(text.x2(), text.x1()), difference(text.y2(), text.y1())};
  writeText(channel, kind.keyword);
  writeFields(channel, fields, 4);
  // The string follows an opening double quote, byte for byte, with no
  // closing quote and nothing escaped.
  writeText(channel, " \"");
  const TextString& string = tables.textStrings[at(i)];
  writeBytes(channel, string.bytes.data(), string.length);
  return finishLine(channel);
}

}  // namespace figconv
