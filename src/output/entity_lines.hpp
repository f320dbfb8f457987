// The two lines of one entity: its class marker line ("z1" to "z4") and its
// data line with the entity's numbers (and, for a text, keyword and string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "figure/figure_tables.hpp"
#include "output/output_channel.hpp"

namespace figconv {

// Bytes of lines put straight into memory, with the appends of a
// StreamLine but without keeping where each value ends: what formatRecords
// writes into a chunk. The caller sees to the room and the line ends.
class LineBytes {
 public:
  explicit LineBytes(char* out) : out_(out) {}
  void append(const char* text, std::size_t count) {
    std::memcpy(out_ + length_, text, count);
    length_ += count;
  }
  void appendChar(char c) { out_[length_++] = c; }
  char* extend(std::size_t count) {
    char* place = out_ + length_;
    length_ += count;
    return place;
  }
  std::size_t size() const { return length_; }

 private:
  char* out_;
  std::size_t length_ = 0;
};

// A class marker line is always two characters, "z1" to "z4".
constexpr std::size_t ZClassLength = 2;

// Each builds both lines of record i (1 to the table's count): its class
// marker line and its data line, into a StreamLine or LineBytes each.
template <typename Line>
void buildLineEntity(const FigureTables& tables, std::int16_t i, Line& marker, Line& data);
template <typename Line>
void buildCircleEntity(const FigureTables& tables, std::int16_t i, Line& marker, Line& data);
template <typename Line>
void buildPointEntity(const FigureTables& tables, std::int16_t i, Line& marker, Line& data);
template <typename Line>
void buildTextEntity(const FigureTables& tables, std::int16_t i, Line& marker, Line& data);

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
