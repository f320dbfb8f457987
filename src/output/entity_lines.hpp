// The two lines of one entity: its class marker line ("z1" to "z4") and its
// data line with the entity's numbers (and, for a text, keyword and string).
#pragma once

#include <cstdint>

#include "figure/figure_tables.hpp"
#include "output/output_channel.hpp"

namespace figconv {

// Each builds both lines of record i (1 to the table's count): its class
// marker line and its data line.
void buildLineEntity(const FigureTables& tables, std::int16_t i, StreamLine& marker,
                     StreamLine& data);
void buildCircleEntity(const FigureTables& tables, std::int16_t i, StreamLine& marker,
                       StreamLine& data);
void buildPointEntity(const FigureTables& tables, std::int16_t i, StreamLine& marker,
                      StreamLine& data);
void buildTextEntity(const FigureTables& tables, std::int16_t i, StreamLine& marker,
                     StreamLine& data);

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
