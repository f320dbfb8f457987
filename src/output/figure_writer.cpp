#include "output/figure_writer.hpp"

#include "output/entity_lines.hpp"

namespace figconv {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// The two letters of each command, in the order of AttributeCommand.
constexpr char Keywords[][2] = {{'l', 'y'}, {'l', 'c'}, {'l', 't'}, {'p', 'n'}, {'c', 'n'}};

// Writes the command when the record's value differs from the one in force,
// and makes it the one in force.
bool changeAttribute(OutputChannel& channel, AttributeCommand command, std::uint8_t& inForce,
                     std::uint8_t value) {
  if (value == inForce) return true;
  inForce = value;
  return writeAttributeCommand(channel, command, value);
}

// The shape shared by all four groups: every command of the group for the
// first record, then for each further record only the commands whose value
// changed, each compared and written on its own, then the record's entity
// lines. `attributes(record, write)` hands each of the group's attributes
// in order to write(command, member of the state, the record's value).
template <typename Record, typename Attributes, typename WriteEntity>
bool writeGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state,
                const std::vector<Record>& table, std::int16_t count, Attributes attributes,
                WriteEntity writeEntity) {
  // While an error is pending nothing can be written: the group's first
  // command would append nothing and the check after it would end the run.
  // Ending at this check instead is the same end, and it reads no record of
  // a table that the loader may have left short of its count.
  if (!checkIoError(channel)) return false;
  bool written = attributes(
      table[1],
      [&](AttributeCommand command, std::uint8_t AttributeState::*member, std::uint8_t value) {
        state.*member = value;
        return writeAttributeCommand(channel, command, value);
      });
  if (!written || !writeEntity(channel, tables, std::int16_t{1})) return false;
  for (int i = 2; i <= count; ++i) {
    written = attributes(
        table[static_cast<std::size_t>(i)],
        [&](AttributeCommand command, std::uint8_t AttributeState::*member, std::uint8_t value) {
          return changeAttribute(channel, command, state.*member, value);
        });
    if (!written || !writeEntity(channel, tables, static_cast<std::int16_t>(i))) return false;
  }
  return true;
}

}  // namespace

bool writeAttributeCommand(OutputChannel& channel, AttributeCommand command, std::uint8_t value) {
  StreamLine line;
  line.append(Keywords[static_cast<int>(command)], 2);
  char digits[3];
  std::size_t count = 0;
  if (command == AttributeCommand::ly) {
    if (value >= 16) digits[count++] = HexDigits[value >> 4];
    digits[count++] = HexDigits[value & 0x0F];
  } else {
    if (value >= 100) digits[count++] = static_cast<char>('0' + value / 100);
    if (value >= 10) digits[count++] = static_cast<char>('0' + value / 10 % 10);
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  line.append(digits, count);
  return writeLine(channel, line);
}

bool writeLineGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state) {
  return writeGroup(
      channel, tables, state, tables.lines, tables.lineCount,
      [](const LineRecord& record, auto write) {
        return write(AttributeCommand::ly, &AttributeState::ly, record.ly()) &&
               write(AttributeCommand::lc, &AttributeState::lc, record.lc()) &&
               write(AttributeCommand::lt, &AttributeState::lt, record.lt());
      },
      writeLineEntity);
}

bool writeCircleGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state) {
  return writeGroup(
      channel, tables, state, tables.circles, tables.circleCount,
      [](const CircleRecord& record, auto write) {
        return write(AttributeCommand::ly, &AttributeState::ly, record.ly()) &&
               write(AttributeCommand::lc, &AttributeState::lc, record.lc()) &&
               write(AttributeCommand::lt, &AttributeState::lt, record.lt());
      },
      writeCircleEntity);
}

bool writePointGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state) {
  return writeGroup(
      channel, tables, state, tables.points, tables.pointCount,
      [](const PointRecord& record, auto write) {
        return write(AttributeCommand::ly, &AttributeState::ly, record.ly()) &&
               write(AttributeCommand::pn, &AttributeState::pn, record.pn());
      },
      writePointEntity);
}

bool writeTextGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state) {
  return writeGroup(
      channel, tables, state, tables.texts, tables.textCount,
      [](const TextRecord& record, auto write) {
        return write(AttributeCommand::ly, &AttributeState::ly, record.ly()) &&
               write(AttributeCommand::cn, &AttributeState::cn, record.cn());
      },
      writeTextEntity);
}

bool writeFigure(OutputChannel& channel, const FigureTables& tables) {
  // The counts are added as signed 16-bit numbers, wrapping.
  const auto sum = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(tables.lineCount) +
                                 static_cast<std::uint16_t>(tables.circleCount) +
                                 static_cast<std::uint16_t>(tables.pointCount) +
                                 static_cast<std::uint16_t>(tables.textCount)));
  if (sum > 0) {
    StreamLine line;
    line.appendChar('#');
    line.append(tables.figureName);
    if (!writeLine(channel, line)) return false;
  }
  AttributeState state;
  if (tables.lineCount > 0 && !writeLineGroup(channel, tables, state)) return false;
  if (tables.circleCount > 0 && !writeCircleGroup(channel, tables, state)) return false;
  if (tables.pointCount > 0 && !writePointGroup(channel, tables, state)) return false;
  if (tables.textCount > 0 && !writeTextGroup(channel, tables, state)) return false;
  return true;
}

}  // namespace figconv
