#include "output/figure_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_system.hpp"
#include "figure/figure_loader.hpp"
#include "figure_builder.hpp"
#include "platform/captured_output.hpp"

namespace figconv {
namespace {

// The tables of the figure that the description builds, as the loader
// leaves them.
FigureTables loadedTables(const std::string& description) {
  figtest::FakeSystem source;
  source.addFile("plan.fgz", figtest::buildFigure(description));
  IoState io;
  FigureTables tables;
  loadFigure(source, io, "plan", tables);
  EXPECT_EQ(io.pendingIoError, 0);
  return tables;
}

// The bytes from `size` on are all still `untouched`.
void expectUntouchedFrom(const std::vector<std::uint8_t>& out, std::size_t size,
                         std::uint8_t untouched, Group group) {
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(size), out.end()),
            std::vector<std::uint8_t>(out.size() - size, untouched))
      << static_cast<int>(group);
}

// A command line is its keyword and the value's digits alone: "ly" in
// lower-case hexadecimal, the others in decimal, neither padded.
TEST(AttributeCommand, WritesItsValueWithoutPadding) {
  const struct {
    AttributeCommand command;
    std::uint8_t value;
    const char* line;
  } cases[] = {
      {AttributeCommand::lc, 0, "lc0"},     {AttributeCommand::lt, 7, "lt7"},
      {AttributeCommand::pn, 10, "pn10"},   {AttributeCommand::cn, 99, "cn99"},
      {AttributeCommand::lc, 100, "lc100"}, {AttributeCommand::lc, 255, "lc255"},
      {AttributeCommand::ly, 0, "ly0"},     {AttributeCommand::ly, 10, "lya"},
      {AttributeCommand::ly, 16, "ly10"},   {AttributeCommand::ly, 255, "lyff"},
  };
  for (const auto& c : cases) {
    figtest::FakeSystem system;
    IoState io;
    OutputChannel channel;
    openOutput(channel, system, io);
    EXPECT_TRUE(writeAttributeCommand(channel, c.command, c.value));
    closeOutput(channel);
    EXPECT_EQ(system.output(), std::string(c.line) + "\r\n");
  }
}

// A record of every group at its longest: every command with a three-digit
// value (only "ly" is shorter, "lyff"), and a string cut at 255 bytes. Its
// lines fill the group's bound but for that one byte per "ly".
TEST(FormatRecords, ARecordAtItsLongestFitsItsGroupsBound) {
  const FigureTables tables = loadedTables(
      "countline \"1,1,1,1,\"\n"
      "line ly=255 lc=255 lt=255 x1=-1e-30\n"
      "circle ly=255 lc=255 lt=255 scaled=-32768\n"
      "point ly=255 pn=255\n"
      "text ly=255 cn=255 kind=0x44\n"
      "string \"" +
      std::string(300, 'x') + "\"\n");
  for (const Group group : Groups) {
    // Nothing is written past the bound, not even for a moment.
    constexpr std::uint8_t Untouched = 0xA5;
    std::vector<std::uint8_t> out(maxRecordBytes(group) + 64, Untouched);
    const std::size_t size = formatRecords(tables, group, 1, 2, out.data());
    EXPECT_LE(size, maxRecordBytes(group)) << static_cast<int>(group);
    EXPECT_EQ(size + 1, maxRecordBytes(group)) << static_cast<int>(group);
    expectUntouchedFrom(out, size, Untouched, group);
  }
}

// Every command with every value, each record's commands all new: the
// lines formatted into memory are those that writeAttributeCommand and the
// entity builders give one at a time, and nothing is written past them.
TEST(FormatRecords, EveryCommandValueAsWrittenLineByLine) {
  std::string description = "countline \"256,0,256,256,\"\n";
  for (int v = 0; v < 256; ++v) {
    const std::string value = std::to_string(v);
    description += "line ly=" + value + " lc=" + value + " lt=" + value + "\n";
  }
  for (int v = 0; v < 256; ++v)
    description += "point ly=" + std::to_string(v) + " pn=" + std::to_string(v) + "\n";
  for (int v = 0; v < 256; ++v)
    description += "text ly=" + std::to_string(v) + " cn=" + std::to_string(v) + "\n";
  for (int v = 0; v < 256; ++v) description += "string \"\"\n";
  const FigureTables tables = loadedTables(description);
  for (const Group group : {Group::lines, Group::points, Group::texts}) {
    figtest::FakeSystem device;
    device.characterDevice = true;
    IoState io;
    OutputChannel channel;
    openOutput(channel, device, io);
    FigureTables one = tables;
    one.lineCount = group == Group::lines ? 256 : 0;
    one.circleCount = 0;
    one.pointCount = group == Group::points ? 256 : 0;
    one.textCount = group == Group::texts ? 256 : 0;
    FormattingStorage formatting;
    ASSERT_TRUE(writeFigure(channel, one, formatting));
    closeOutput(channel);
    const std::string& lineByLine = device.output();
    const std::string groupLines = lineByLine.substr(lineByLine.find("\r\n") + 2);

    constexpr std::uint8_t Untouched = 0xA5;
    std::vector<std::uint8_t> out(256 * maxRecordBytes(group) + 64, Untouched);
    const std::size_t size = formatRecords(tables, group, 1, 257, out.data());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)), groupLines)
        << static_cast<int>(group);
    expectUntouchedFrom(out, size, Untouched, group);
  }
}

// The lines built straight into a chunk are the lines built one at a time:
// a figure with every group, changing attributes, every text kind and
// strings up to 255 bytes, written line by line to a character device and
// in chunks of 1 to 5 records and of the whole chunk to a file, gives the
// same bytes every way.
TEST(WriteFigure, ChunksHoldTheLinesOfALineByLineWrite) {
  std::string description = "countline \"40,30,20,60,\"\n";
  for (int i = 0; i < 40; ++i) {
    description += "line x1=" + std::to_string(i * 3.25) + " y2=-" + std::to_string(i) +
                   "e7 ly=" + std::to_string(i / 7) + " lc=" + std::to_string(i % 3 * 100) +
                   " flagsA=" + std::to_string(i % 2 * 0x20) + "\n";
  }
  for (int i = 0; i < 30; ++i) {
    description += "circle real1=" + std::to_string(i) + " fixed1=" + std::to_string(i * 98304) +
                   " scaled=" + std::to_string(i * 1000 - 15000) + " lt=" + std::to_string(i % 4) +
                   " flags=" + std::to_string(i * 8) + "\n";
  }
  for (int i = 0; i < 20; ++i) {
    description += "point y=" + std::to_string(i) + " pn=" + std::to_string(i / 3) + "\n";
  }
  static const char* const Kinds[] = {"0x20", "0x40", "0x41", "0x42",
                                      "0x44", "0x50", "0x80", "0x00"};
  for (int i = 0; i < 60; ++i) {
    description += "text x1=" + std::to_string(i) + " x2=" + std::to_string(i * 1.5) +
                   " cn=" + std::to_string(i / 9) + " kind=" + Kinds[i % 8] +
                   " sub=" + std::to_string(i % 3 * 0x20 + 2) + "\n";
  }
  for (std::size_t i = 0; i < 60; ++i) {
    description += "string \"" + std::string(i * 5, static_cast<char>('a' + i % 26)) + "\"\n";
  }
  const FigureTables tables = loadedTables(description);

  // Through a channel on `system`, in chunks of chunkRecords records: the
  // bytes stored, and whether the writer did without a chunk of its own.
  const auto writeTo = [&tables](System& system, int chunkRecords) {
    IoState io;
    OutputChannel channel;
    openOutput(channel, system, io);
    FormattingStorage formatting;
    formatting.chunkRecords = chunkRecords;
    EXPECT_TRUE(writeFigure(channel, tables, formatting));
    closeOutput(channel);
    return std::make_pair(channel.bytesStored, formatting.chunk == nullptr);
  };
  const auto write = [&writeTo](bool device, int chunkRecords) {
    figtest::FakeSystem system;
    system.characterDevice = device;
    writeTo(system, chunkRecords);
    return system.output();
  };
  // Into the room a capture lends, behind the name line's bytes that the
  // channel's buffer still held, and with the capture's storage growing.
  const auto writeInPlace = [&writeTo](int chunkRecords) {
    figtest::FakeSystem files;
    CapturedOutputSystem capture(files);
    const auto [stored, withoutChunk] = writeTo(capture, chunkRecords);
    EXPECT_EQ(stored, capture.bytes());
    EXPECT_TRUE(withoutChunk);
    return std::string(capture.output());
  };
  const std::string lineByLine = write(true, 0);
  ASSERT_GT(lineByLine.size(), 10000u);
  ASSERT_EQ(lineByLine.substr(0, 10), "#plan.fgz\r");
  for (const int chunkRecords : {0, 1, 2, 3, 5}) {
    EXPECT_EQ(write(false, chunkRecords), lineByLine) << "chunks of " << chunkRecords;
    EXPECT_EQ(writeInPlace(chunkRecords), lineByLine) << "in place, chunks of " << chunkRecords;
  }
}

}  // namespace
}  // namespace figconv
