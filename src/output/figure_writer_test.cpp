#include "output/figure_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.hpp"
#include "figure/figure_loader.hpp"
#include "figure_builder.hpp"

namespace figconv {
namespace {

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
  figtest::FakeSystem system;
  system.addFile("plan.fgz", figtest::buildFigure("countline \"1,1,1,1,\"\n"
                                                  "line ly=255 lc=255 lt=255 x1=-1e-30\n"
                                                  "circle ly=255 lc=255 lt=255 scaled=-32768\n"
                                                  "point ly=255 pn=255\n"
                                                  "text ly=255 cn=255 kind=0x44\n"
                                                  "string \"" +
                                                  std::string(300, 'x') + "\"\n"));
  IoState io;
  FigureTables tables;
  loadFigure(system, io, "plan", tables);
  ASSERT_EQ(io.pendingIoError, 0);
  for (const Group group : Groups) {
    std::vector<std::uint8_t> out(maxRecordBytes(group) + 64);
    const std::size_t size = formatRecords(tables, group, 1, 2, out.data());
    EXPECT_LE(size, maxRecordBytes(group)) << static_cast<int>(group);
    EXPECT_EQ(size + 1, maxRecordBytes(group)) << static_cast<int>(group);
  }
}

}  // namespace
}  // namespace figconv
