#include "output/figure_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake_system.hpp"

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

}  // namespace
}  // namespace figconv
