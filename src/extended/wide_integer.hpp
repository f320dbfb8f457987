// Unsigned 128-bit helpers for the extended arithmetic: the full product of
// two 64-bit integers, the quotient and remainder of a 128-bit integer by a
// 64-bit one, and the leading-zero count.
//
// Two implementations exist side by side. The portable one uses nothing but
// 64-bit arithmetic on 32-bit halves and works on every target, including
// 32-bit ones that have no 128-bit integer type. Where the compiler offers
// unsigned __int128 the native one is used instead (on x86-64 its division
// is the processor's 128-by-64-bit DIV instruction); defining
// FIGCONV_NO_INT128 forces the portable one everywhere. Both are always
// available under their own namespace so that tests can hold them against
// each other.
#pragma once

#include <cstdint>

namespace figconv::wide {

// Whether a kept integer part rounds up, given the bits below it as a word
// whose top bit is the half (and whose lower bits are non-zero when anything
// non-zero lies below the half): to nearest, ties to even.
constexpr bool roundsUpToEven(std::uint64_t kept, std::uint64_t below) {
  constexpr std::uint64_t Half = std::uint64_t{1} << 63;
  return below > Half || (below == Half && (kept & 1) != 0);
}

struct U128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

struct QuotientRemainder {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
};

namespace portable {

// Number of leading zero bits of a non-zero value.
constexpr int countLeadingZeros(std::uint64_t value) {
  int count = 0;
  if ((value >> 32) == 0) {
    count += 32;
    value <<= 32;
  }
  if ((value >> 48) == 0) {
    count += 16;
    value <<= 16;
  }
  if ((value >> 56) == 0) {
    count += 8;
    value <<= 8;
  }
  if ((value >> 60) == 0) {
    count += 4;
    value <<= 4;
  }
  if ((value >> 62) == 0) {
    count += 2;
    value <<= 2;
  }
  if ((value >> 63) == 0) {
    count += 1;
  }
  return count;
}

// The exact 128-bit product a * b, from four 32 x 32 -> 64 partial products.
constexpr U128 multiply(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t LowHalf = 0xFFFFFFFFu;
  const std::uint64_t aLow = a & LowHalf;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & LowHalf;
  const std::uint64_t bHigh = b >> 32;

  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t highHigh = aHigh * bHigh;

  // The middle column: at most three 32-bit quantities, so no overflow.
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & LowHalf) + (highLow & LowHalf);
  U128 product;
  product.low = (middle << 32) | (lowLow & LowHalf);
  product.high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
  return product;
}

// Quotient and remainder of (high * 2^64 + low) / divisor. Requires
// high < divisor, so that the quotient fits 64 bits (and divisor != 0).
//
// Long division in base 2^32: the divisor is shifted until its top bit is
// set, then each of the two quotient digits is estimated from the top
// digits and corrected downward at most twice.
constexpr QuotientRemainder divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  constexpr std::uint64_t Base = std::uint64_t{1} << 32;
  constexpr std::uint64_t LowHalf = Base - 1;

  const int shift = countLeadingZeros(divisor);
  const std::uint64_t d = divisor << shift;
  const std::uint64_t numeratorHigh = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
  const std::uint64_t numeratorLow = low << shift;

  const std::uint64_t dHigh = d >> 32;
  const std::uint64_t dLow = d & LowHalf;
  const std::uint64_t nextDigit1 = numeratorLow >> 32;
  const std::uint64_t nextDigit0 = numeratorLow & LowHalf;

  // First quotient digit: (numeratorHigh : nextDigit1) / d.
  std::uint64_t q1 = numeratorHigh / dHigh;
  std::uint64_t r = numeratorHigh - q1 * dHigh;
  while (q1 >= Base || q1 * dLow > ((r << 32) | nextDigit1)) {
    --q1;
    r += dHigh;
    if (r >= Base) break;
  }
  // The partial remainder is below d, so the wrap-around of the 64-bit
  // arithmetic cancels out.
  const std::uint64_t partial = ((numeratorHigh << 32) | nextDigit1) - q1 * d;

  // Second quotient digit: (partial : nextDigit0) / d.
  std::uint64_t q0 = partial / dHigh;
  r = partial - q0 * dHigh;
  while (q0 >= Base || q0 * dLow > ((r << 32) | nextDigit0)) {
    --q0;
    r += dHigh;
    if (r >= Base) break;
  }
  const std::uint64_t remainder = ((partial << 32) | nextDigit0) - q0 * d;

  QuotientRemainder result;
  result.quotient = (q1 << 32) | q0;
  result.remainder = remainder >> shift;
  return result;
}

}  // namespace portable

#if defined(__SIZEOF_INT128__) && !defined(FIGCONV_NO_INT128)
#define FIGCONV_HAVE_NATIVE_INT128 1

namespace native {

__extension__ typedef unsigned __int128 Uint128;

constexpr int countLeadingZeros(std::uint64_t value) { return __builtin_clzll(value); }

constexpr U128 multiply(std::uint64_t a, std::uint64_t b) {
  const Uint128 product = static_cast<Uint128>(a) * b;
  U128 result;
  result.high = static_cast<std::uint64_t>(product >> 64);
  result.low = static_cast<std::uint64_t>(product);
  return result;
}

// With the compiler's 128-bit division.
constexpr QuotientRemainder divideInt128(std::uint64_t high, std::uint64_t low,
                                         std::uint64_t divisor) {
  const Uint128 numerator = (static_cast<Uint128>(high) << 64) | low;
  QuotientRemainder result;
  result.quotient = static_cast<std::uint64_t>(numerator / divisor);
  // The remainder is below the divisor, so its low 64 bits are all of it.
  result.remainder = low - result.quotient * divisor;
  return result;
}

inline QuotientRemainder divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
#if defined(__x86_64__)
  QuotientRemainder result;
  // One DIV instruction divides RDX:RAX by a 64-bit operand; it cannot
  // overflow because high < divisor. (The generic 128-bit division goes
  // through a library call that does not know this.)
  __asm__("divq %[divisor]"
          : "=a"(result.quotient), "=d"(result.remainder)
          : "a"(low), "d"(high), [divisor] "rm"(divisor)
          : "cc");
  return result;
#else
  return divideInt128(high, low, divisor);
#endif
}

}  // namespace native

namespace selected = native;
#else
namespace selected = portable;
#endif

constexpr int countLeadingZeros(std::uint64_t value) { return selected::countLeadingZeros(value); }
constexpr U128 multiply(std::uint64_t a, std::uint64_t b) { return selected::multiply(a, b); }
inline QuotientRemainder divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  return selected::divide(high, low, divisor);
}

}  // namespace figconv::wide
