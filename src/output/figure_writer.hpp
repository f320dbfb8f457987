// The text command stream of a figure: the "#" line with the figure's name,
// then the line, circle, point and text groups. Inside a group, an attribute
// command stands before an entity only where its value differs from the one
// in force; the first entity of each group gets all of its group's commands.
#pragma once

#include <cstdint>

#include "figure/figure_tables.hpp"
#include "output/output_channel.hpp"

namespace figconv {

// The attribute values in force while one group is written; each group sets
// the members it uses afresh from its first record.
struct AttributeState {
  std::uint8_t ly = 0;
  std::uint8_t lc = 0;
  std::uint8_t lt = 0;
  std::uint8_t pn = 0;
  std::uint8_t cn = 0;
};

enum class AttributeCommand { ly, lc, lt, pn, cn };

// Writes the whole stream; false when the run must end at an output check.
[[nodiscard]] bool writeFigure(OutputChannel& channel, const FigureTables& tables);

[[nodiscard]] bool writeLineGroup(OutputChannel& channel, const FigureTables& tables,
                                  AttributeState& state);
[[nodiscard]] bool writeCircleGroup(OutputChannel& channel, const FigureTables& tables,
                                    AttributeState& state);
[[nodiscard]] bool writePointGroup(OutputChannel& channel, const FigureTables& tables,
                                   AttributeState& state);
[[nodiscard]] bool writeTextGroup(OutputChannel& channel, const FigureTables& tables,
                                  AttributeState& state);

// One command line: the keyword followed directly by the value. "ly" shows its
// value in lower-case hexadecimal without leading zeros (one digit for 0 to
// 15), the other commands in decimal.
[[nodiscard]] bool writeAttributeCommand(OutputChannel& channel, AttributeCommand command,
                                         std::uint8_t value);

}  // namespace figconv
