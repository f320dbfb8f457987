#include "output/figure_writer.hpp"

#include "output/entity_lines.hpp"

namespace figconv {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

const char* keywordOf(AttributeCommand command) {
  switch (command) {
    case AttributeCommand::ly: return "ly";
    case AttributeCommand::lc: return "lc";
    case AttributeCommand::lt: return "lt";
    case AttributeCommand::pn: return "pn";
    case AttributeCommand::cn: return "cn";
  }
  return "";
}

// One attribute of a group: the command, where its value sits in the state,
// and how it is read from a record.
template <typename Record>
struct Attribute {
  AttributeCommand command;
  std::uint8_t AttributeState::*member;
  std::uint8_t (Record::*field)() const;
};

// The shape shared by all four groups: every command for the first record,
// then for each further record only the commands whose value changed, each
// compared and written on its own, then the record's entity lines.
template <typename Record, std::size_t N, typename WriteEntity>
bool writeGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state,
                const std::vector<Record>& table, std::int16_t count,
                const Attribute<Record> (&attributes)[N], WriteEntity writeEntity) {
  for (const auto& attribute : attributes) {
    state.*attribute.member = (table[1].*attribute.field)();
    if (!writeAttributeCommand(channel, attribute.command, state.*attribute.member)) return false;
  }
  if (!writeEntity(channel, tables, std::int16_t{1})) return false;
  for (int i = 2; i <= count; ++i) {
    const Record& record = table[static_cast<std::size_t>(i)];
    for (const auto& attribute : attributes) {
      const std::uint8_t value = (record.*attribute.field)();
      if (value == state.*attribute.member) continue;
      state.*attribute.member = value;
      if (!writeAttributeCommand(channel, attribute.command, value)) return false;
    }
    if (!writeEntity(channel, tables, static_cast<std::int16_t>(i))) return false;
  }
  return true;
}

}  // namespace

bool writeAttributeCommand(OutputChannel& channel, AttributeCommand command, std::uint8_t value) {
  writeText(channel, keywordOf(command));
  if (command == AttributeCommand::ly) {
    char digits[2];
    std::size_t count = 0;
    if (value >= 16) digits[count++] = HexDigits[value >> 4];
    digits[count++] = HexDigits[value & 0x0F];
    writeText(channel, std::string_view(digits, count));
  } else {
    writeDecimal(channel, value);
  }
  endLine(channel);
  return checkIoError(channel);
}

bool writeLineGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state) {
  static constexpr Attribute<LineRecord> attributes[] = {
      {AttributeCommand::ly, &AttributeState::ly, &LineRecord::ly},
      {AttributeCommand::lc, &AttributeState::lc, &LineRecord::lc},
      {AttributeCommand::lt, &AttributeState::lt, &LineRecord::lt}};
  return writeGroup(channel, tables, state, tables.lines, tables.lineCount, attributes,
                    writeLineEntity);
}

bool writeCircleGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state) {
  static constexpr Attribute<CircleRecord> attributes[] = {
      {AttributeCommand::ly, &AttributeState::ly, &CircleRecord::ly},
      {AttributeCommand::lc, &AttributeState::lc, &CircleRecord::lc},
      {AttributeCommand::lt, &AttributeState::lt, &CircleRecord::lt}};
  return writeGroup(channel, tables, state, tables.circles, tables.circleCount, attributes,
                    writeCircleEntity);
}

bool writePointGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state) {
  static constexpr Attribute<PointRecord> attributes[] = {
      {AttributeCommand::ly, &AttributeState::ly, &PointRecord::ly},
      {AttributeCommand::pn, &AttributeState::pn, &PointRecord::pn}};
  return writeGroup(channel, tables, state, tables.points, tables.pointCount, attributes,
                    writePointEntity);
}

bool writeTextGroup(OutputChannel& channel, const FigureTables& tables, AttributeState& state) {
  static constexpr Attribute<TextRecord> attributes[] = {
      {AttributeCommand::ly, &AttributeState::ly, &TextRecord::ly},
      {AttributeCommand::cn, &AttributeState::cn, &TextRecord::cn}};
  return writeGroup(channel, tables, state, tables.texts, tables.textCount, attributes,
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
    writeChar(channel, '#');
    writeText(channel, tables.figureName);
    endLine(channel);
    if (!checkIoError(channel)) return false;
  }
  AttributeState state;
  if (tables.lineCount > 0 && !writeLineGroup(channel, tables, state)) return false;
  if (tables.circleCount > 0 && !writeCircleGroup(channel, tables, state)) return false;
  if (tables.pointCount > 0 && !writePointGroup(channel, tables, state)) return false;
  if (tables.textCount > 0 && !writeTextGroup(channel, tables, state)) return false;
  return true;
}

}  // namespace figconv
