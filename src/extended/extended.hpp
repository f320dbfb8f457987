// The 80-bit extended real format (sign, 15-bit biased exponent, 64-bit
// significand with an explicit integer bit), computed in integer arithmetic
// only so that every platform gets the same bits.
//
// Every operation rounds to nearest, ties to even, and never traps: an invalid
// operation gives the default NaN, division by zero and overflow give an
// infinity, exactly as the hardware unit does with every exception masked.
#pragma once

#include <cstdint>

namespace figconv {

struct Extended {
  std::uint16_t signAndExponent = 0;  // bit 15: sign; bits 14..0: biased exponent (bias 16383)
  std::uint64_t significand = 0;      // bit 63: the explicit integer bit

  static constexpr Extended fromBits(std::uint16_t signAndExponent, std::uint64_t significand) {
    return Extended{signAndExponent, significand};
  }

  friend constexpr bool operator==(Extended a, Extended b) {
    return a.signAndExponent == b.signAndExponent && a.significand == b.significand;
  }
  friend constexpr bool operator!=(Extended a, Extended b) { return !(a == b); }
};

// Exact widening of an IEEE single given as its 32 bits. A signalling NaN
// widens to the quiet NaN with the same payload.
Extended widenSingle(std::uint32_t singleBits);

// Exact conversion of a signed integer (16-bit values widen to it losslessly).
Extended fromInt32(std::int32_t value);

// Exact conversion of an unsigned 64-bit integer (the significand holds 64 bits).
Extended fromUint64(std::uint64_t value);

Extended multiply(Extended a, Extended b);
Extended divide(Extended a, Extended b);
Extended subtract(Extended a, Extended b);

// The nearest single, as its 32 bits (ties to even).
std::uint32_t roundToSingle(Extended value);

// The nearest integer (ties to even) of a non-negative value below 2^64.
// Outside that domain (a NaN, an infinity, a value of 2^64 or more, or a
// negative value that does not round to zero) the result is 2^63, the
// "integer indefinite" of the hardware unit.
std::uint64_t roundToUint64(Extended value);

}  // namespace figconv
