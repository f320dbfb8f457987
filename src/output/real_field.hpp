// The fixed 15-character text form of every real number in the stream:
// sign column, one digit, ".", six digits, "E", exponent sign, four digits;
// or "INF", "-INF", "NAN" right-aligned in the 15 columns.
#pragma once

#include <array>
#include <cstdint>

#include "extended/extended.hpp"

namespace figconv {

using RealField = std::array<char, 15>;

// The text of one 80-bit value. Pure; no allocation.
RealField formatRealField(Extended value);
// The same text, written to out[0..15).
void formatRealFieldTo(Extended value, char* out);
// The text of a single-precision value given by its 32 bits, widened
// exactly: the same 15 characters as formatRealFieldTo(widenSingle(bits)),
// found with less work.
void formatSingleTo(std::uint32_t singleBits, char* out);

// The fields of the entity lines' other values, each the same 15 characters
// as its general path, found with less work:
// a 16.16 fixed-point value, divided by 65536 and rounded to the nearest
// single: formatSingleTo(roundToSingle(divide(fromInt32(value),
// fromInt32(65536))));
void formatFixedPointTo(std::int32_t value, char* out);
// a value in units of 1/10000: formatRealFieldTo(divide(fromInt32(value),
// fromInt32(10000)));
void formatScaledTo(std::int16_t value, char* out);
// the difference of two singles in extended precision:
// formatRealFieldTo(subtract(widenSingle(to), widenSingle(from))).
void formatDifferenceTo(std::uint32_t to, std::uint32_t from, char* out);

// x * 10^power for a positive x, built from the constant power table in the
// fixed order of roundings that the text form depends on.
Extended scaleByPowerOfTen(Extended x, std::int16_t power);

}  // namespace figconv
