// The two lines of one entity: its class marker line ("z1" to "z4") and its
// data line with the entity's numbers (and, for a text, keyword and string).
#pragma once

#include <cstdint>

#include "figure/figure_tables.hpp"
#include "output/output_channel.hpp"

namespace figconv {

// Each writes both lines of record i (1 to the table's count), each line
// followed by the output check; false when the run must end.
[[nodiscard]] bool writeLineEntity(OutputChannel& channel, const FigureTables& tables,
                                   std::int16_t i);
[[nodiscard]] bool writeCircleEntity(OutputChannel& channel, const FigureTables& tables,
                                     std::int16_t i);
[[nodiscard]] bool writePointEntity(OutputChannel& channel, const FigureTables& tables,
                                    std::int16_t i);
[[nodiscard]] bool writeTextEntity(OutputChannel& channel, const FigureTables& tables,
                                   std::int16_t i);

// The class marker of a record, from its flag bits.
const char* lineZClass(const LineRecord& record);
const char* circleZClass(const CircleRecord& record);
const char* pointZClass(const PointRecord& record);

struct TextKind {
  const char* keyword;  // two letters and the blank that ends them
  const char* zClass;
};
TextKind textKind(const TextRecord& record);

}  // namespace figconv
