#include "output/figure_writer.hpp"

#include <cstring>

#include "output/entity_lines.hpp"

namespace figconv {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// The two letters of each command, in the order of AttributeCommand.
constexpr char Keywords[][2] = {{'l', 'y'}, {'l', 'c'}, {'l', 't'}, {'p', 'n'}, {'c', 'n'}};

// The digits of a command's value, at most three, into `digits`; returns
// how many.
constexpr std::size_t commandDigits(AttributeCommand command, int value, char* digits) {
  std::size_t count = 0;
  if (command == AttributeCommand::ly) {
    if (value >= 16) digits[count++] = HexDigits[value >> 4];
    digits[count++] = HexDigits[value & 0x0F];
  } else {
    if (value >= 100) digits[count++] = static_cast<char>('0' + value / 100);
    if (value >= 10) digits[count++] = static_cast<char>('0' + value / 10 % 10);
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  return count;
}

template <typename Line>
void appendCommand(Line& line, AttributeCommand command, std::uint8_t value) {
  line.append(Keywords[static_cast<int>(command)], 2);
  char digits[3];
  line.append(digits, commandDigits(command, value, digits));
}

// Every command line with its line end, as IntoBytes writes it: its bytes
// from the start of eight, its length in the last of them.
struct CommandLineTable {
  char line[5][256][8];
  constexpr CommandLineTable() : line() {
    for (int command = 0; command < 5; ++command) {
      for (int value = 0; value < 256; ++value) {
        char* text = line[command][value];
        text[0] = Keywords[command][0];
        text[1] = Keywords[command][1];
        std::size_t length =
            2 + commandDigits(static_cast<AttributeCommand>(command), value, text + 2);
        text[length++] = '\r';
        text[length++] = '\n';
        text[7] = static_cast<char>(length);
      }
    }
  }
};
constexpr CommandLineTable CommandLines;

StreamLine commandLine(AttributeCommand command, std::uint8_t value) {
  StreamLine line;
  appendCommand(line, command, value);
  return line;
}

// The attribute values in force while a group is written, -1 while none is:
// each group starts with none, so that its first record gets all of its
// commands.
struct InForce {
  int ly = -1;
  int lc = -1;
  int lt = -1;
  int pn = -1;
  int cn = -1;
};

// Where a group's lines go, line by line: each as a StreamLine to
// sink(line), which returns false to stop.
template <typename Sink>
struct EachLine {
  Sink* sink;
  bool command(AttributeCommand command, std::uint8_t value) {
    StreamLine line = commandLine(command, value);
    return (*sink)(line);
  }
  template <typename BuildEntity>
  bool entity(BuildEntity build, const FigureTables& tables, std::int16_t i) {
    StreamLine marker;
    StreamLine data;
    build(tables, i, marker, data);
    return (*sink)(marker) && (*sink)(data);
  }
};

// Where a group's lines go into memory, each followed by its line end,
// built in place.
struct IntoBytes {
  char* out;
  std::size_t size = 0;
  bool command(AttributeCommand command, std::uint8_t value) {
    // All eight bytes at once: those past the line's end lie within the
    // record's own lines (its marker line follows), which overwrite them.
    const char* line = CommandLines.line[static_cast<int>(command)][value];
    std::memcpy(out + size, line, 8);
    size += static_cast<std::size_t>(line[7]);
    return true;
  }
  template <typename BuildEntity>
  bool entity(BuildEntity build, const FigureTables& tables, std::int16_t i) {
    // The marker line has its fixed length, so the data line can be built
    // behind it at once.
    LineBytes marker(out + size);
    LineBytes data(out + size + ZClassLength + 2);
    build(tables, i, marker, data);
    endLine(ZClassLength);
    endLine(data.size());
    return true;
  }
  void endLine(std::size_t length) {
    out[size + length] = '\r';
    out[size + length + 1] = '\n';
    size += length + 2;
  }
};

// The shape shared by all four groups, over records from to to - 1: before
// each record the commands whose value differs from the one in force, each
// compared and handed on by itself, then the record's two entity lines.
// Every line goes to `into` (EachLine or IntoBytes), whose command and
// entity return false to stop. `attributes(record, take)` hands each of the
// group's attributes in order to take(command, member of InForce, the
// record's value).
template <typename Record, typename Attributes, typename BuildEntity, typename Lines>
bool buildRecords(const FigureTables& tables, const std::vector<Record>& table, int from, int to,
                  Attributes attributes, BuildEntity buildEntity, Lines& into) {
  // Worked on as a copy of its own: the bytes written through `into` might
  // be its own members, as far as the compiler knows, to be read back after
  // every store.
  Lines lines = into;
  InForce inForce;
  if (from > 1) {
    // The values in force are the record before's, whatever it wrote.
    attributes(table[static_cast<std::size_t>(from - 1)],
               [&](AttributeCommand, int InForce::*member, std::uint8_t value) {
                 inForce.*member = value;
                 return true;
               });
  }
  bool going = true;
  for (int i = from; going && i < to; ++i) {
    going = attributes(table[static_cast<std::size_t>(i)],
                       [&](AttributeCommand command, int InForce::*member, std::uint8_t value) {
                         int& current = inForce.*member;
                         if (value == current) return true;
                         current = value;
                         return lines.command(command, value);
                       }) &&
            lines.entity(buildEntity, tables, static_cast<std::int16_t>(i));
  }
  into = lines;
  return going;
}

// Lines and circles have the same three attributes.
constexpr auto layerColourAndType = [](const auto& record, auto take) {
  return take(AttributeCommand::ly, &InForce::ly, record.ly()) &&
         take(AttributeCommand::lc, &InForce::lc, record.lc()) &&
         take(AttributeCommand::lt, &InForce::lt, record.lt());
};

// The entity builders, for either kind of line.
constexpr auto lineEntity = [](const FigureTables& t, std::int16_t i, auto& marker, auto& data) {
  buildLineEntity(t, i, marker, data);
};
constexpr auto circleEntity = [](const FigureTables& t, std::int16_t i, auto& marker, auto& data) {
  buildCircleEntity(t, i, marker, data);
};
constexpr auto pointEntity = [](const FigureTables& t, std::int16_t i, auto& marker, auto& data) {
  buildPointEntity(t, i, marker, data);
};
constexpr auto textEntity = [](const FigureTables& t, std::int16_t i, auto& marker, auto& data) {
  buildTextEntity(t, i, marker, data);
};

template <typename Lines>
bool buildGroup(const FigureTables& tables, Group group, int from, int to, Lines& lines) {
  switch (group) {
    case Group::lines:
      return buildRecords(tables, tables.lines, from, to, layerColourAndType, lineEntity, lines);
    case Group::circles:
      return buildRecords(tables, tables.circles, from, to, layerColourAndType, circleEntity,
                          lines);
    case Group::points:
      return buildRecords(
          tables, tables.points, from, to,
          [](const PointRecord& record, auto take) {
            return take(AttributeCommand::ly, &InForce::ly, record.ly()) &&
                   take(AttributeCommand::pn, &InForce::pn, record.pn());
          },
          pointEntity, lines);
    case Group::texts:
      return buildRecords(
          tables, tables.texts, from, to,
          [](const TextRecord& record, auto take) {
            return take(AttributeCommand::ly, &InForce::ly, record.ly()) &&
                   take(AttributeCommand::cn, &InForce::cn, record.cn());
          },
          textEntity, lines);
  }
  return true;
}

// Each line to sink(line), one at a time.
template <typename Sink>
bool buildGroupLines(const FigureTables& tables, Group group, int from, int to, Sink& sink) {
  EachLine<Sink> lines{&sink};
  return buildGroup(tables, group, from, to, lines);
}

}  // namespace

std::size_t maxRecordBytes(Group group) {
  // A command line is at most five bytes ("lyff", "lc255") and its line end;
  // a number field is always 15 bytes.
  constexpr std::size_t Command = 5 + 2;
  constexpr std::size_t Marker = 2 + 2;
  constexpr std::size_t Field = 15;
  switch (group) {
    case Group::lines: return 3 * Command + Marker + (4 * (1 + Field) + 2);
    case Group::circles: return 3 * Command + Marker + (3 + 7 * Field + 6 + 2);
    case Group::points: return 2 * Command + Marker + (3 + 2 * Field + 1 + 2);
    case Group::texts: return 2 * Command + Marker + (3 + 4 * Field + 3 + 2 + MaxTextLength + 2);
  }
  return 0;
}

bool writeAttributeCommand(OutputChannel& channel, AttributeCommand command, std::uint8_t value) {
  StreamLine line = commandLine(command, value);
  return writeLine(channel, line);
}

bool hasNameLine(const FigureTables& tables) {
  const auto sum = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(tables.lineCount) +
                                 static_cast<std::uint16_t>(tables.circleCount) +
                                 static_cast<std::uint16_t>(tables.pointCount) +
                                 static_cast<std::uint16_t>(tables.textCount)));
  return sum > 0;
}

bool writeNameLine(OutputChannel& channel, const FigureTables& tables) {
  StreamLine line;
  line.appendChar('#');
  line.append(tables.figureName);
  return writeLine(channel, line);
}

std::size_t formatRecords(const FigureTables& tables, Group group, int from, int to,
                          std::uint8_t* out) {
  IntoBytes lines{reinterpret_cast<char*>(out)};
  buildGroup(tables, group, from, to, lines);
  return lines.size;
}

StreamLine lineHolding(const FigureTables& tables, Group group, int from, int to,
                       std::size_t offset, std::size_t& lineStart) {
  StreamLine found;
  std::size_t start = 0;
  const auto seek = [&](StreamLine& line) {
    const std::size_t end = start + line.size() + 2;
    if (offset < end) {
      found = line;
      lineStart = start;
      return false;
    }
    start = end;
    return true;
  };
  buildGroupLines(tables, group, from, to, seek);
  return found;
}

namespace {

// Records from..count of the group, a chunk at a time, through appendStream.
// A destination that lends room gets the records formatted straight into
// it, and there is nothing to check after them.
bool writeGroupInChunks(OutputChannel& channel, const FigureTables& tables, Group group, int count,
                        FormattingStorage& storage) {
  const std::size_t recordBytes = maxRecordBytes(group);
  int records = static_cast<int>(FormattingStorage::ChunkBytes / recordBytes);
  if (storage.chunkRecords > 0 && storage.chunkRecords < records) records = storage.chunkRecords;
  for (int from = 1; from <= count; from += records) {
    const int to = count + 1 - from > records ? from + records : count + 1;
    if (std::uint8_t* room =
            lendStreamRoom(channel, static_cast<std::size_t>(to - from) * recordBytes)) {
      keepStreamRoom(channel, formatRecords(tables, group, from, to, room));
      continue;
    }
    if (storage.chunk == nullptr) {
      storage.chunk.reset(new std::uint8_t[FormattingStorage::ChunkBytes]);
    }
    const std::size_t size = formatRecords(tables, group, from, to, storage.chunk.get());
    const std::size_t taken = appendStream(channel, storage.chunk.get(), size);
    if (channel.io->pendingIoError != 0 || channel.io->interrupted) {
      std::size_t lineStart = 0;
      StreamLine line = lineHolding(tables, group, from, to, taken - 1, lineStart);
      finishLineAfterFault(channel, line, taken - lineStart);
      return checkIoError(channel);
    }
  }
  return true;
}

}  // namespace

bool writeFigure(OutputChannel& channel, const FigureTables& tables, FormattingStorage& storage) {
  if (hasNameLine(tables) && !writeNameLine(channel, tables)) return false;
  const auto write = [&channel](StreamLine& line) { return writeLine(channel, line); };
  for (const Group group : Groups) {
    const int count = groupCount(tables, group);
    if (count <= 0) continue;
    // While an error is pending nothing can be written: the group's first
    // command would append nothing and the check after it would end the run.
    // Ending at this check instead is the same end, and it reads no record
    // of a table that the loader may have left short of its count.
    if (!checkIoError(channel)) return false;
    const bool written = channel.characterDevice
                             ? buildGroupLines(tables, group, 1, count + 1, write)
                             : writeGroupInChunks(channel, tables, group, count, storage);
    if (!written) return false;
  }
  return true;
}

}  // namespace figconv
