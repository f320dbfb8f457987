// Tests of the integer-only extended arithmetic: the 128-bit helpers (both
// implementations), hand-picked cases of every operation whose results are
// worked out by hand from exact binary arithmetic, and a differential test
// against the hardware's 80-bit long double where there is one.
#include "extended/extended.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "extended/wide_integer.hpp"
#include "reference/long_double_real_field.hpp"

namespace figconv {
namespace {

Extended X(std::uint16_t signAndExponent, std::uint64_t significand) {
  return Extended::fromBits(signAndExponent, significand);
}

std::string hex(Extended v) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, static_cast<unsigned>(v.signAndExponent),
                v.significand);
  return text;
}

std::string hex32(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, v);
  return text;
}

constexpr std::uint64_t Top = std::uint64_t{1} << 63;

// A few values, written out from their definition: field = 16383 + binary
// exponent, significand = the value's bits with the integer bit at bit 63.
const Extended One = X(0x3FFF, Top);
const Extended MinusOne = X(0xBFFF, Top);
const Extended Two = X(0x4000, Top);
const Extended Half = X(0x3FFE, Top);
const Extended OneAndHalf = X(0x3FFF, 0xC000000000000000u);
const Extended Three = X(0x4000, 0xC000000000000000u);
const Extended Five = X(0x4001, 0xA000000000000000u);
const Extended Ten = X(0x4002, 0xA000000000000000u);
const Extended Zero = X(0x0000, 0);
const Extended MinusZero = X(0x8000, 0);
const Extended Infinity = X(0x7FFF, Top);
const Extended MinusInfinity = X(0xFFFF, Top);
const Extended DefaultNaN = X(0xFFFF, 0xC000000000000000u);
const Extended Largest = X(0x7FFE, ~std::uint64_t{0});
const Extended SmallestNormal = X(0x0001, Top);
const Extended SmallestDenormal = X(0x0000, 1);
const Extended LargestDenormal = X(0x0000, Top - 1);

// ---------------------------------------------------------------------------
// 128-bit helpers

// The portable implementation is checked on its own (through exact
// identities, so that it is tested on every target), and against the
// native one where the compiler has a 128-bit type.
template <typename Multiply, typename Divide>
void checkWideHelpers(Multiply multiply, Divide divide) {
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1.
  const wide::U128 square = multiply(~std::uint64_t{0}, ~std::uint64_t{0});
  EXPECT_EQ(square.high, 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(square.low, 1u);
  const wide::U128 small = multiply(0xFFFFFFFFu, 0xFFFFFFFFu);  // 2^64 - 2^33 + 1
  EXPECT_EQ(small.high, 0u);
  EXPECT_EQ(small.low, 0xFFFFFFFE00000001u);

  const wide::QuotientRemainder full = divide(0xFFFFFFFFFFFFFFFEu, 1, ~std::uint64_t{0});
  EXPECT_EQ(full.quotient, ~std::uint64_t{0});
  EXPECT_EQ(full.remainder, 0u);
  // 2^64 / 3 = 6148914691236517205 remainder 1.
  const wide::QuotientRemainder third = divide(1, 0, 3);
  EXPECT_EQ(third.quotient, 6148914691236517205u);
  EXPECT_EQ(third.remainder, 1u);
  // A divisor with its top bit set, and one that fits 32 bits.
  const wide::QuotientRemainder topBit = divide(Top - 1, ~std::uint64_t{0}, Top);
  EXPECT_EQ(topBit.quotient, ~std::uint64_t{0});
  EXPECT_EQ(topBit.remainder, Top - 1);
  const wide::QuotientRemainder ten = divide(9, 0, 10);  // 9 * 2^64 / 10
  EXPECT_EQ(ten.quotient, 16602069666338596454u);
  EXPECT_EQ(ten.remainder, 4u);

  // (a * b + r) / b = a remainder r for every r < b.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t a = random() >> (random() % 64);
    std::uint64_t b = random() >> (random() % 64);
    if (b == 0) b = 1;
    const std::uint64_t r = random() % b;
    wide::U128 p = multiply(a, b);
    const std::uint64_t low = p.low + r;
    p.high += low < p.low ? 1 : 0;
    p.low = low;
    const wide::QuotientRemainder qr = divide(p.high, p.low, b);
    ASSERT_EQ(qr.quotient, a) << a << " * " << b << " + " << r;
    ASSERT_EQ(qr.remainder, r) << a << " * " << b << " + " << r;
  }
}

TEST(ExtendedWideInteger, PortableHelpers) {
  checkWideHelpers(wide::portable::multiply, wide::portable::divide);
  EXPECT_EQ(wide::portable::countLeadingZeros(1), 63);
  EXPECT_EQ(wide::portable::countLeadingZeros(Top), 0);
  EXPECT_EQ(wide::portable::countLeadingZeros(0x00000000FFFFFFFFu), 32);
  EXPECT_EQ(wide::portable::countLeadingZeros(0x0000000100000000u), 31);
}

TEST(ExtendedWideInteger, SelectedHelpers) { checkWideHelpers(wide::multiply, wide::divide); }

TEST(ExtendedWideInteger, NativeHelpers) {
#ifdef FIGCONV_HAVE_NATIVE_INT128
  checkWideHelpers(wide::native::multiply, wide::native::divide);
  checkWideHelpers(wide::native::multiply, wide::native::divideInt128);
#else
  GTEST_SKIP() << "this build has no native 128-bit integer; only the portable helpers exist";
#endif
}

TEST(ExtendedWideInteger, PortableAgreesWithNative) {
#ifdef FIGCONV_HAVE_NATIVE_INT128
  std::mt19937_64 random(777);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t a = random() >> (random() % 64);
    const std::uint64_t b = random() >> (random() % 64);
    const wide::U128 p = wide::portable::multiply(a, b);
    const wide::U128 n = wide::native::multiply(a, b);
    ASSERT_EQ(p.high, n.high);
    ASSERT_EQ(p.low, n.low);
    if (a != 0) {
      ASSERT_EQ(wide::portable::countLeadingZeros(a), wide::native::countLeadingZeros(a));
    }
    const std::uint64_t divisor = b == 0 ? 1 : b;
    const std::uint64_t high = a % divisor;
    const std::uint64_t low = random();
    const wide::QuotientRemainder pq = wide::portable::divide(high, low, divisor);
    const wide::QuotientRemainder nq = wide::native::divide(high, low, divisor);
    ASSERT_EQ(pq.quotient, nq.quotient);
    ASSERT_EQ(pq.remainder, nq.remainder);
    const wide::QuotientRemainder wq = wide::native::divideInt128(high, low, divisor);
    ASSERT_EQ(pq.quotient, wq.quotient);
    ASSERT_EQ(pq.remainder, wq.remainder);
  }
#else
  GTEST_SKIP() << "this build has no native 128-bit integer; only the portable helpers exist";
#endif
}

// ---------------------------------------------------------------------------
// Conversions

TEST(ExtendedConversion, WidenSingle) {
  EXPECT_EQ(hex(widenSingle(0x3F800000u)), hex(One));
  EXPECT_EQ(hex(widenSingle(0xBF800000u)), hex(MinusOne));
  EXPECT_EQ(hex(widenSingle(0x00000000u)), hex(Zero));
  EXPECT_EQ(hex(widenSingle(0x80000000u)), hex(MinusZero));
  EXPECT_EQ(hex(widenSingle(0x7F800000u)), hex(Infinity));
  EXPECT_EQ(hex(widenSingle(0xFF800000u)), hex(MinusInfinity));
  // 0.1f = 13421773 * 2^-27: 13421773 = 0xCCCCCD.
  EXPECT_EQ(hex(widenSingle(0x3DCCCCCDu)), hex(X(0x3FFB, 0xCCCCCD0000000000u)));
  // Largest single: (2^24 - 1) * 2^104.
  EXPECT_EQ(hex(widenSingle(0x7F7FFFFFu)), hex(X(0x407E, 0xFFFFFF0000000000u)));
  // Single denormals are normal extended values: 2^-149, 3 * 2^-149 and
  // the largest, (2^23 - 1) * 2^-149 in [2^-127, 2^-126).
  EXPECT_EQ(hex(widenSingle(0x00000001u)), hex(X(0x3F6A, Top)));
  EXPECT_EQ(hex(widenSingle(0x80000003u)), hex(X(0xBF6B, 0xC000000000000000u)));
  EXPECT_EQ(hex(widenSingle(0x007FFFFFu)), hex(X(0x3F80, 0xFFFFFE0000000000u)));
  // NaNs: the fraction moves to the top, below the integer bit; the quiet
  // bit is set.
  EXPECT_EQ(hex(widenSingle(0x7FC00000u)), hex(X(0x7FFF, 0xC000000000000000u)));
  EXPECT_EQ(hex(widenSingle(0xFFC00000u)), hex(DefaultNaN));
  EXPECT_EQ(hex(widenSingle(0x7F800001u)), hex(X(0x7FFF, 0xC000010000000000u)));
  EXPECT_EQ(hex(widenSingle(0xFFBFFFFFu)), hex(X(0xFFFF, 0xFFFFFF0000000000u)));
}

TEST(ExtendedConversion, FromInt32) {
  EXPECT_EQ(hex(fromInt32(0)), hex(Zero));
  EXPECT_EQ(hex(fromInt32(1)), hex(One));
  EXPECT_EQ(hex(fromInt32(-1)), hex(MinusOne));
  EXPECT_EQ(hex(fromInt32(10)), hex(Ten));
  EXPECT_EQ(hex(fromInt32(65536)), hex(X(0x400F, Top)));
  EXPECT_EQ(hex(fromInt32(-32768)), hex(X(0xC00E, Top)));
  EXPECT_EQ(hex(fromInt32(INT32_MIN)), hex(X(0xC01E, Top)));
  EXPECT_EQ(hex(fromInt32(INT32_MAX)), hex(X(0x401D, 0xFFFFFFFE00000000u)));
}

TEST(ExtendedConversion, FromUint64) {
  EXPECT_EQ(hex(fromUint64(0)), hex(Zero));
  EXPECT_EQ(hex(fromUint64(1)), hex(One));
  EXPECT_EQ(hex(fromUint64(~std::uint64_t{0})), hex(X(0x403E, ~std::uint64_t{0})));
  EXPECT_EQ(hex(fromUint64(1000000000000000000u)), hex(X(0x403A, 0xDE0B6B3A76400000u)));
}

// ---------------------------------------------------------------------------
// Multiplication

TEST(ExtendedMultiply, ExactProducts) {
  EXPECT_EQ(hex(multiply(Three, Five)), hex(X(0x4002, 0xF000000000000000u)));  // 15
  EXPECT_EQ(hex(multiply(MinusOne, Half)), hex(X(0xBFFE, Top)));
  EXPECT_EQ(hex(multiply(MinusOne, MinusOne)), hex(One));
  // (2^64 - 1) * 2^-63 squared: 2^128 - 2^65 + 1 needs 128 bits; the top 64
  // are 2^64 - 2 and the rest, 1, is far below the half.
  EXPECT_EQ(hex(multiply(X(0x3FFF, ~std::uint64_t{0}), X(0x3FFF, ~std::uint64_t{0}))),
            hex(X(0x4000, 0xFFFFFFFFFFFFFFFEu)));
}

TEST(ExtendedMultiply, TiesGoToEven) {
  // (1 + 2^-63) * 1.5 = 1.5 + 1.5 * 2^-63: halfway between the odd
  // significand ...01 and the even ...02.
  EXPECT_EQ(hex(multiply(X(0x3FFF, Top + 1), OneAndHalf)), hex(X(0x3FFF, 0xC000000000000002u)));
  // (1 + 3 * 2^-63) * 1.5 = 1.5 + 4.5 * 2^-63: the even neighbour is below.
  EXPECT_EQ(hex(multiply(X(0x3FFF, Top + 3), OneAndHalf)), hex(X(0x3FFF, 0xC000000000000004u)));
}

TEST(ExtendedMultiply, Overflow) {
  EXPECT_EQ(hex(multiply(Largest, Two)), hex(Infinity));
  EXPECT_EQ(hex(multiply(Largest, Largest)), hex(Infinity));
  EXPECT_EQ(hex(multiply(Largest, X(0x8000 | 0x3FFF, Top))), hex(X(0xFFFE, ~std::uint64_t{0})));
  EXPECT_EQ(hex(multiply(X(0xFFFE, ~std::uint64_t{0}), Largest)), hex(MinusInfinity));
  // The largest value times (1 + 2^-63) is above 2^16384.
  EXPECT_EQ(hex(multiply(Largest, X(0x3FFF, Top + 1))), hex(Infinity));
}

TEST(ExtendedMultiply, Underflow) {
  // 2^-16382 * 0.5 = 2^-16383: the denormal with significand 2^62.
  EXPECT_EQ(hex(multiply(SmallestNormal, Half)), hex(X(0x0000, std::uint64_t{1} << 62)));
  // 2^-16382 * 2^-63 = 2^-16445, the smallest denormal.
  EXPECT_EQ(hex(multiply(SmallestNormal, X(0x3FC0, Top))), hex(SmallestDenormal));
  // Half of the smallest denormal is a tie with zero: zero (even) wins.
  EXPECT_EQ(hex(multiply(SmallestDenormal, Half)), hex(Zero));
  EXPECT_EQ(hex(multiply(X(0x8000, 1), Half)), hex(MinusZero));
  // 0.75 and 1.5 units: up to one unit, and the tie 1.5 to two.
  EXPECT_EQ(hex(multiply(SmallestDenormal, X(0x3FFE, 0xC000000000000000u))), hex(SmallestDenormal));
  EXPECT_EQ(hex(multiply(SmallestDenormal, OneAndHalf)), hex(X(0x0000, 2)));
  // (2^63 - 1) units * (1 + 2^-63) = 2^63 - 2^-63 units rounds up into the
  // smallest normal value.
  EXPECT_EQ(hex(multiply(LargestDenormal, X(0x3FFF, Top + 1))), hex(SmallestNormal));
  // Far below the denormals.
  EXPECT_EQ(hex(multiply(SmallestNormal, SmallestNormal)), hex(Zero));
}

TEST(ExtendedMultiply, DenormalOperands) {
  // 2^-16445 * 2^64 = 2^-16381.
  EXPECT_EQ(hex(multiply(SmallestDenormal, X(0x403F, Top))), hex(X(0x0002, Top)));
  // A pseudo-denormal (integer bit set, field 0) counts as field 1.
  EXPECT_EQ(hex(multiply(X(0x0000, Top), Two)), hex(X(0x0002, Top)));
}

TEST(ExtendedMultiply, Specials) {
  EXPECT_EQ(hex(multiply(Zero, Infinity)), hex(DefaultNaN));
  EXPECT_EQ(hex(multiply(MinusInfinity, Zero)), hex(DefaultNaN));
  EXPECT_EQ(hex(multiply(MinusZero, Five)), hex(MinusZero));
  EXPECT_EQ(hex(multiply(MinusZero, MinusOne)), hex(Zero));
  EXPECT_EQ(hex(multiply(Infinity, X(0xC000, Top))), hex(MinusInfinity));
  EXPECT_EQ(hex(multiply(Infinity, SmallestDenormal)), hex(Infinity));
  // NaNs propagate, quietened.
  const Extended quiet = X(0x7FFF, 0xC000000000001234u);
  const Extended signalling = X(0xFFFF, 0x8000000000005678u);
  EXPECT_EQ(hex(multiply(quiet, One)), hex(quiet));
  EXPECT_EQ(hex(multiply(Zero, quiet)), hex(quiet));
  EXPECT_EQ(hex(multiply(signalling, Infinity)), hex(X(0xFFFF, 0xC000000000005678u)));
  // Of two NaNs: a quiet one beats a signalling one, even one that would
  // be larger once quietened; else the larger significand; else the
  // positive one.
  EXPECT_EQ(hex(multiply(X(0xFFFF, 0xBFFFFFFFFFFFFFFFu), quiet)), hex(quiet));
  EXPECT_EQ(hex(multiply(X(0x7FFF, 0xC000000000000001u), X(0xFFFF, 0xC000000000000002u))),
            hex(X(0xFFFF, 0xC000000000000002u)));
  EXPECT_EQ(hex(multiply(X(0x7FFF, 0x8000000000000003u), X(0xFFFF, 0x8000000000000002u))),
            hex(X(0x7FFF, 0xC000000000000003u)));
  EXPECT_EQ(hex(multiply(X(0xFFFF, 0xC000000000000001u), X(0x7FFF, 0xC000000000000001u))),
            hex(X(0x7FFF, 0xC000000000000001u)));
  // Unsupported encodings are invalid operands, even next to a NaN.
  EXPECT_EQ(hex(multiply(X(0x3FFF, 0x4000000000000000u), One)), hex(DefaultNaN));
  EXPECT_EQ(hex(multiply(quiet, X(0x7FFF, 0))), hex(DefaultNaN));
  EXPECT_EQ(hex(multiply(X(0x7FFF, 0x4000000000000000u), One)), hex(DefaultNaN));
}

// ---------------------------------------------------------------------------
// Division

TEST(ExtendedDivide, RoundedQuotients) {
  // 10/3 = 5/3 * 2: the significand 0xD555...55.55... rounds down.
  EXPECT_EQ(hex(divide(Ten, Three)), hex(X(0x4000, 0xD555555555555555u)));
  // 1/3 = 4/3 * 2^-2: the significand 0xAAAA...AA.AA... rounds up.
  EXPECT_EQ(hex(divide(One, Three)), hex(X(0x3FFD, 0xAAAAAAAAAAAAAAABu)));
  // 2/3 likewise, one binade up.
  EXPECT_EQ(hex(divide(Two, Three)), hex(X(0x3FFE, 0xAAAAAAAAAAAAAAABu)));
  // 1/5 = 8/5 * 2^-3 = 0xCCCC...CC.CC...: up.
  EXPECT_EQ(hex(divide(One, Five)), hex(X(0x3FFC, 0xCCCCCCCCCCCCCCCDu)));
  // 1/7 = 8/7 * 2^-3 = 0x9249...249.249...: down.
  EXPECT_EQ(hex(divide(One, X(0x4001, 0xE000000000000000u))), hex(X(0x3FFC, 0x9249249249249249u)));
  // Exact quotients.
  EXPECT_EQ(hex(divide(Ten, X(0xC000, Top))), hex(X(0xC001, 0xA000000000000000u)));  // -5
  EXPECT_EQ(hex(divide(X(0x4002, 0xF000000000000000u), Five)), hex(Three));
  EXPECT_EQ(hex(divide(fromInt32(98304), fromInt32(65536))), hex(OneAndHalf));
}

TEST(ExtendedDivide, Specials) {
  EXPECT_EQ(hex(divide(One, Zero)), hex(Infinity));
  EXPECT_EQ(hex(divide(MinusOne, Zero)), hex(MinusInfinity));
  EXPECT_EQ(hex(divide(One, MinusZero)), hex(MinusInfinity));
  EXPECT_EQ(hex(divide(Zero, Zero)), hex(DefaultNaN));
  EXPECT_EQ(hex(divide(Infinity, MinusInfinity)), hex(DefaultNaN));
  EXPECT_EQ(hex(divide(One, Infinity)), hex(Zero));
  EXPECT_EQ(hex(divide(MinusOne, Infinity)), hex(MinusZero));
  EXPECT_EQ(hex(divide(MinusInfinity, Two)), hex(MinusInfinity));
  EXPECT_EQ(hex(divide(Zero, MinusOne)), hex(MinusZero));
  EXPECT_EQ(hex(divide(X(0x7FFF, 0x8000000000000001u), Zero)), hex(X(0x7FFF, 0xC000000000000001u)));
}

TEST(ExtendedDivide, OverflowAndUnderflow) {
  EXPECT_EQ(hex(divide(Largest, Half)), hex(Infinity));
  EXPECT_EQ(hex(divide(MinusOne, SmallestDenormal)), hex(MinusInfinity));
  EXPECT_EQ(hex(divide(SmallestNormal, Two)), hex(X(0x0000, std::uint64_t{1} << 62)));
  EXPECT_EQ(hex(divide(SmallestNormal, Largest)), hex(Zero));
  // Denormal by denormal: exactly 1/2.
  EXPECT_EQ(hex(divide(SmallestDenormal, X(0x0000, 2))), hex(Half));
  // 2^-16382 / 3 = 0.333... * 2^-16382: the denormal significand is
  // 2^63 / 3 = 3074457345618258602.67, rounded up.
  EXPECT_EQ(hex(divide(SmallestNormal, Three)), hex(X(0x0000, 3074457345618258603u)));
}

// ---------------------------------------------------------------------------
// Subtraction

TEST(ExtendedSubtract, SignsOfZero) {
  EXPECT_EQ(hex(subtract(One, One)), hex(Zero));
  EXPECT_EQ(hex(subtract(MinusOne, MinusOne)), hex(Zero));
  EXPECT_EQ(hex(subtract(Zero, Zero)), hex(Zero));
  EXPECT_EQ(hex(subtract(MinusZero, MinusZero)), hex(Zero));
  EXPECT_EQ(hex(subtract(Zero, MinusZero)), hex(Zero));
  EXPECT_EQ(hex(subtract(MinusZero, Zero)), hex(MinusZero));
  EXPECT_EQ(hex(subtract(Zero, One)), hex(MinusOne));
  EXPECT_EQ(hex(subtract(MinusOne, MinusZero)), hex(MinusOne));
}

TEST(ExtendedSubtract, ExactAndRounded) {
  EXPECT_EQ(hex(subtract(Three, Five)), hex(X(0xC000, Top)));                            // -2
  EXPECT_EQ(hex(subtract(Three, X(0xC001, 0xA000000000000000u))), hex(X(0x4002, Top)));  // 8
  // 1 - 2^-64 is exact: all ones just below 1.
  EXPECT_EQ(hex(subtract(One, X(0x3FBF, Top))), hex(X(0x3FFE, ~std::uint64_t{0})));
  // 1 - 2^-65 is halfway between 1 - 2^-64 (odd) and 1 (even).
  EXPECT_EQ(hex(subtract(One, X(0x3FBE, Top))), hex(One));
  // 1 + 2^-64 is halfway between 1 (even) and 1 + 2^-63.
  EXPECT_EQ(hex(subtract(One, X(0xBFBF, Top))), hex(One));
  // 1 + 3 * 2^-64 is halfway between 1 + 2^-63 and 1 + 2^-62 (even).
  EXPECT_EQ(hex(subtract(One, X(0xBFC0, 0xC000000000000000u))), hex(X(0x3FFF, Top + 2)));
  // Cancellation: (1 + 2^-63) - 1 = 2^-63.
  EXPECT_EQ(hex(subtract(X(0x3FFF, Top + 1), One)), hex(X(0x3FC0, Top)));
  // Far apart: 1 - 2^-200 is 1.
  EXPECT_EQ(hex(subtract(One, X(0x3F37, Top))), hex(One));
  // 2^64 - 0.5 is a tie, going to the even 2^64; 2^64 - (0.5 + 2^-64) lies
  // just below it and goes to 2^64 - 1. The 2^-64 lies 128 bits below 2^64.
  EXPECT_EQ(hex(subtract(X(0x403F, Top), Half)), hex(X(0x403F, Top)));
  EXPECT_EQ(hex(subtract(X(0x403F, Top), X(0x3FFE, Top + 1))), hex(X(0x403E, ~std::uint64_t{0})));
  // Addition with a carry out: (2^64 - 1) + 1 = 2^64, and
  // (2^64 - 1) + 2 = 2^64 + 1, a tie going to 2^64.
  EXPECT_EQ(hex(subtract(X(0x403E, ~std::uint64_t{0}), MinusOne)), hex(X(0x403F, Top)));
  EXPECT_EQ(hex(subtract(X(0x403E, ~std::uint64_t{0}), X(0xC000, Top))), hex(X(0x403F, Top)));
  // (2^64 - 1) + 3 = 2^64 + 2 exactly.
  EXPECT_EQ(hex(subtract(X(0x403E, ~std::uint64_t{0}), X(0xC000, 0xC000000000000000u))),
            hex(X(0x403F, Top + 1)));
}

TEST(ExtendedSubtract, RangeLimits) {
  EXPECT_EQ(hex(subtract(Largest, X(0xFFFE, ~std::uint64_t{0}))), hex(Infinity));
  EXPECT_EQ(hex(subtract(X(0xFFFE, ~std::uint64_t{0}), Largest)), hex(MinusInfinity));
  EXPECT_EQ(hex(subtract(SmallestNormal, SmallestDenormal)), hex(LargestDenormal));
  EXPECT_EQ(hex(subtract(LargestDenormal, X(0x8000, 1))), hex(SmallestNormal));
  EXPECT_EQ(hex(subtract(X(0x0000, 5), X(0x0000, 3))), hex(X(0x0000, 2)));
  // A pseudo-denormal minus zero comes back in its normal encoding.
  EXPECT_EQ(hex(subtract(X(0x0000, Top), Zero)), hex(SmallestNormal));
  // A denormal minus zero stays what it is.
  EXPECT_EQ(hex(subtract(X(0x8000, 12345), Zero)), hex(X(0x8000, 12345)));
}

TEST(ExtendedSubtract, Specials) {
  EXPECT_EQ(hex(subtract(Infinity, Infinity)), hex(DefaultNaN));
  EXPECT_EQ(hex(subtract(MinusInfinity, MinusInfinity)), hex(DefaultNaN));
  EXPECT_EQ(hex(subtract(Infinity, MinusInfinity)), hex(Infinity));
  EXPECT_EQ(hex(subtract(Five, Infinity)), hex(MinusInfinity));
  EXPECT_EQ(hex(subtract(MinusInfinity, Five)), hex(MinusInfinity));
  EXPECT_EQ(hex(subtract(One, X(0xFFFF, 0x8000000000000001u))),
            hex(X(0xFFFF, 0xC000000000000001u)));
  EXPECT_EQ(hex(subtract(X(0x0001, 0x7FFFFFFFFFFFFFFFu), Zero)), hex(DefaultNaN));
}

// ---------------------------------------------------------------------------
// Rounding to single

TEST(ExtendedRoundToSingle, NearestTiesToEven) {
  EXPECT_EQ(hex32(roundToSingle(One)), "3F800000");
  EXPECT_EQ(hex32(roundToSingle(MinusOne)), "BF800000");
  // 1 + 2^-24 is halfway between 1 and 1 + 2^-23: to 1 (even).
  EXPECT_EQ(hex32(roundToSingle(X(0x3FFF, Top + (std::uint64_t{1} << 39)))), "3F800000");
  // 1 + 3 * 2^-24: halfway between ...01 and ...02 (even).
  EXPECT_EQ(hex32(roundToSingle(X(0x3FFF, Top + (std::uint64_t{3} << 39)))), "3F800002");
  // Just above the first tie: up.
  EXPECT_EQ(hex32(roundToSingle(X(0x3FFF, Top + (std::uint64_t{1} << 39) + 1))), "3F800001");
  // The fixed-point value 2147483647 / 65536 = 32768 - 2^-16 rounds to 32768.
  EXPECT_EQ(hex32(roundToSingle(divide(fromInt32(INT32_MAX), fromInt32(65536)))), "47000000");
  // 80908614 / 65536 = 1234.567474365234375 = 10113576.75 * 2^-13: up to
  // 10113577 * 2^-13, and 10113577 = 0x9A5229 (exponent 10: field 137).
  EXPECT_EQ(hex32(roundToSingle(divide(fromInt32(80908614), fromInt32(65536)))), "449A5229");
}

TEST(ExtendedRoundToSingle, RangeLimits) {
  // (2^24 - 1/2) * 2^104 is halfway between the largest single (odd) and
  // 2^128: overflow to infinity.
  EXPECT_EQ(hex32(roundToSingle(X(0x407E, 0xFFFFFF8000000000u))), "7F800000");
  EXPECT_EQ(hex32(roundToSingle(X(0xC07E, 0xFFFFFF8000000000u))), "FF800000");
  EXPECT_EQ(hex32(roundToSingle(X(0x407E, 0xFFFFFF7FFFFFFFFFu))), "7F7FFFFF");
  EXPECT_EQ(hex32(roundToSingle(Largest)), "7F800000");
  // Denormal singles: 2^-149; 2^-150 ties to zero; a little more goes to
  // 2^-149; 3 * 2^-150 ties to 2 * 2^-149.
  EXPECT_EQ(hex32(roundToSingle(X(0x3F6A, Top))), "00000001");
  EXPECT_EQ(hex32(roundToSingle(X(0x3F69, Top))), "00000000");
  EXPECT_EQ(hex32(roundToSingle(X(0xBF69, Top))), "80000000");
  EXPECT_EQ(hex32(roundToSingle(X(0x3F69, Top + 1))), "00000001");
  EXPECT_EQ(hex32(roundToSingle(X(0x3F6A, 0xC000000000000000u))), "00000002");
  // 2^-126 - 2^-150 ties between the largest denormal (odd) and 2^-126.
  EXPECT_EQ(hex32(roundToSingle(X(0x3F80, 0xFFFFFF0000000000u))), "00800000");
  EXPECT_EQ(hex32(roundToSingle(X(0x3F80, 0xFFFFFEFFFFFFFFFFu))), "007FFFFF");
  // Extended values far below: zero of the same sign.
  EXPECT_EQ(hex32(roundToSingle(SmallestNormal)), "00000000");
  EXPECT_EQ(hex32(roundToSingle(X(0x8000, 5))), "80000000");
}

TEST(ExtendedRoundToSingle, Specials) {
  EXPECT_EQ(hex32(roundToSingle(Zero)), "00000000");
  EXPECT_EQ(hex32(roundToSingle(MinusZero)), "80000000");
  EXPECT_EQ(hex32(roundToSingle(Infinity)), "7F800000");
  EXPECT_EQ(hex32(roundToSingle(MinusInfinity)), "FF800000");
  EXPECT_EQ(hex32(roundToSingle(DefaultNaN)), "FFC00000");
  // The payload's top 22 bits below the quiet bit survive, the rest is cut.
  EXPECT_EQ(hex32(roundToSingle(X(0x7FFF, 0xC00001FFFFFFFFFFu))), "7FC00001");
  EXPECT_EQ(hex32(roundToSingle(X(0x7FFF, 0xFFFFFF0000000000u))), "7FFFFFFF");
  EXPECT_EQ(hex32(roundToSingle(X(0xFFFF, 0x8000000000000001u))), "FFC00000");
  EXPECT_EQ(hex32(roundToSingle(X(0x3FFF, 0x4000000000000000u))), "FFC00000");
}

// ---------------------------------------------------------------------------
// Rounding to an integer

TEST(ExtendedRoundToUint64, NearestTiesToEven) {
  EXPECT_EQ(roundToUint64(Zero), 0u);
  EXPECT_EQ(roundToUint64(MinusZero), 0u);
  EXPECT_EQ(roundToUint64(Half), 0u);
  EXPECT_EQ(roundToUint64(X(0x3FFE, Top + 1)), 1u);            // just above 1/2
  EXPECT_EQ(roundToUint64(X(0x3FFD, ~std::uint64_t{0})), 0u);  // just below 1/2
  EXPECT_EQ(roundToUint64(OneAndHalf), 2u);
  EXPECT_EQ(roundToUint64(X(0x4000, 0xA000000000000000u)), 2u);  // 2.5
  EXPECT_EQ(roundToUint64(X(0x4000, 0xE000000000000000u)), 4u);  // 3.5
  EXPECT_EQ(roundToUint64(SmallestDenormal), 0u);
  EXPECT_EQ(roundToUint64(X(0x403E, ~std::uint64_t{0})), ~std::uint64_t{0});
  // 2^62 + 1/2 and 2^62 + 3/2: the last bit is 1/2.
  EXPECT_EQ(roundToUint64(X(0x403D, Top + 1)), std::uint64_t{1} << 62);
  EXPECT_EQ(roundToUint64(X(0x403D, Top + 3)), (std::uint64_t{1} << 62) + 2);
  EXPECT_EQ(roundToUint64(X(0x403A, 0xDE0B6B3A76400000u)), 1000000000000000000u);
}

TEST(ExtendedRoundToUint64, OutsideTheDomain) {
  EXPECT_EQ(roundToUint64(X(0x403F, Top)), Top);  // 2^64
  EXPECT_EQ(roundToUint64(Infinity), Top);
  EXPECT_EQ(roundToUint64(DefaultNaN), Top);
  EXPECT_EQ(roundToUint64(MinusOne), Top);
  EXPECT_EQ(roundToUint64(X(0xBFFD, Top)), 0u);  // -0.25 rounds to zero
}

// ---------------------------------------------------------------------------
// Differential test against the hardware unit

#ifdef FIGCONV_HAVE_X87_LONG_DOUBLE

long double toLongDouble(Extended v) {
  return reference::fromBits(v.signAndExponent, v.significand);
}

Extended fromLongDouble(long double v) {
  const reference::Bits80 bits = reference::toBits(v);
  return X(bits.signAndExponent, bits.significand);
}

// Operands drawn over the whole encoding space, weighted towards the cases
// where arithmetic goes wrong: both ends of the exponent range, values
// whose significands end in many zero bits (exact results and ties), and
// every special encoding. Unsupported encodings (unnormals, pseudo-NaNs,
// pseudo-infinities) are included: the hardware treats all of them as
// invalid operands.
class OperandSource {
 public:
  explicit OperandSource(std::uint64_t seed) : random_(seed) {}

  std::uint64_t bits() { return random_(); }
  std::uint64_t below(std::uint64_t n) { return random_() % n; }

  std::uint64_t significand() {
    std::uint64_t s = random_() | Top;
    switch (below(4)) {
      case 0: s &= ~std::uint64_t{0} << below(64); break;       // trailing zeros
      case 1: s = Top | (random_() >> (1 + below(63))); break;  // few bits set below the top
      default: break;
    }
    return s;
  }

  std::uint16_t sign() { return (random_() & 1) != 0 ? 0x8000 : 0; }

  Extended next() {
    const std::uint64_t choice = below(64);
    const std::uint16_t s = sign();
    switch (choice) {
      case 0: return X(s, 0);
      case 1:
      case 2: return X(s, (random_() >> 1) >> below(64) | 1);  // denormal
      case 3: return X(s, significand());                      // pseudo-denormal
      case 4: return X(s | 0x7FFF, Top);
      case 5: return X(s | 0x7FFF, Top | Top >> 1 | (random_() >> below(64) >> 2));  // quiet NaN
      case 6: return X(s | 0x7FFF, Top | ((random_() >> 2 >> below(62)) | 1));  // signalling NaN
      case 7: return X(0xFFFF, 0xC000000000000000u);
      case 8:
        return X(static_cast<std::uint16_t>(s | (1 + below(0x7FFE))), random_() >> 1);  // unnormal
      case 9: return X(s | 0x7FFF, random_() >> 1);  // pseudo-infinity or pseudo-NaN
      case 10:
      case 11:
      case 12:
      case 13:  // near overflow
        return X(static_cast<std::uint16_t>(s | (0x7FFE - below(80))), significand());
      case 14:
      case 15:
      case 16:
      case 17:  // near underflow
        return X(static_cast<std::uint16_t>(s | (1 + below(80))), significand());
      case 18:
      case 19:
      case 20:
      case 21:
      case 22:
      case 23:  // moderate magnitudes
        return X(static_cast<std::uint16_t>(s | (16383 - 70 + below(140))), significand());
      default: return X(static_cast<std::uint16_t>(s | (1 + below(0x7FFE))), significand());
    }
  }

  // A second operand, often related to the first so that results land near
  // the range limits, cancel, or come out exact.
  Extended partner(Extended a, int operation) {
    const std::uint64_t choice = below(8);
    const std::int32_t fieldA = a.signAndExponent & 0x7FFF;
    if (choice >= 3 || fieldA == 0 || fieldA == 0x7FFF) return next();
    std::int32_t field = 0;
    const std::int32_t delta = static_cast<std::int32_t>(below(150)) - 75;
    if (operation == 0) {  // multiply: the product's exponent near a limit
      const std::int32_t target = choice == 0 ? -16382 : (choice == 1 ? 16383 : -16445);
      field = target - (fieldA - 16383) + 16383 + delta;
    } else if (operation == 1) {  // divide: the quotient's exponent near a limit
      const std::int32_t target = choice == 0 ? -16382 : (choice == 1 ? 16383 : -16445);
      field = (fieldA - 16383) - target + 16383 + delta;
    } else {  // subtract: close exponents and significands
      field = fieldA + static_cast<std::int32_t>(below(5)) - 2;
      if (choice == 0) {
        const std::uint64_t s = a.significand + below(1024) - 512;
        if (field >= 1 && field <= 0x7FFE && (s & Top) != 0) {
          return X(static_cast<std::uint16_t>(sign() | field), s);
        }
      }
      if (choice == 1) field = fieldA - static_cast<std::int32_t>(below(140));
    }
    if (field < 1) field = 1 + static_cast<std::int32_t>(below(3));
    if (field > 0x7FFE) field = 0x7FFE - static_cast<std::int32_t>(below(3));
    return X(static_cast<std::uint16_t>(sign() | field), significand());
  }

 private:
  std::mt19937_64 random_;
};

constexpr int Samples = 1 << 20;

// The hardware operations. Operands arrive from memory at run time, so
// nothing can be folded at compile time.
__attribute__((noinline)) long double hardwareMultiply(long double a, long double b) {
  return a * b;
}
__attribute__((noinline)) long double hardwareDivide(long double a, long double b) { return a / b; }
__attribute__((noinline)) long double hardwareSubtract(long double a, long double b) {
  return a - b;
}

template <typename Software, typename Hardware>
void compareBinary(int operation, std::uint64_t seed, Software software, Hardware hardware) {
  reference::ExtendedPrecisionScope precision;
  OperandSource source(seed);
  int failures = 0;
  for (int i = 0; i < Samples; ++i) {
    const Extended a = source.next();
    const Extended b = source.partner(a, operation);
    const Extended expected = fromLongDouble(hardware(toLongDouble(a), toLongDouble(b)));
    const Extended actual = software(a, b);
    if (actual != expected) {
      ADD_FAILURE() << "operands " << hex(a) << " and " << hex(b) << ": hardware " << hex(expected)
                    << ", software " << hex(actual);
      if (++failures == 20) return;
    }
  }
}

TEST(ExtendedDifferential, ControlWordIsExtendedNearest) {
#ifdef FIGCONV_HAVE_X87_CONTROL_WORD
  reference::ExtendedPrecisionScope precision;
  EXPECT_EQ(reference::ExtendedPrecisionScope::controlWord(), 0x037F);
#else
  GTEST_SKIP() << "the x87 control word is reachable only with GCC-style inline assembly";
#endif
}

TEST(ExtendedDifferential, Multiply) { compareBinary(0, 1001, multiply, hardwareMultiply); }
TEST(ExtendedDifferential, Divide) { compareBinary(1, 1002, divide, hardwareDivide); }
TEST(ExtendedDifferential, Subtract) { compareBinary(2, 1003, subtract, hardwareSubtract); }

// Every pairing of NaNs (both signs, both kinds, equal and different
// payloads), unsupported encodings and a few ordinary values, in both
// orders: the rules for choosing between two NaNs are decided here.
TEST(ExtendedDifferential, NaNAndUnsupportedPairs) {
  reference::ExtendedPrecisionScope precision;
  const Extended operands[] = {
      X(0x7FFF, 0xC000000000000000u),
      X(0xFFFF, 0xC000000000000000u),
      X(0x7FFF, 0xC000000000000001u),
      X(0xFFFF, 0xC000000000000001u),
      X(0x7FFF, 0xFFFFFFFFFFFFFFFFu),
      X(0xFFFF, 0xE000000000000000u),
      X(0x7FFF, 0x8000000000000001u),
      X(0xFFFF, 0x8000000000000001u),
      X(0x7FFF, 0xBFFFFFFFFFFFFFFFu),
      X(0xFFFF, 0xA000000000000000u),
      X(0x3FFF, 0x4000000000000000u),
      X(0x7FFF, 0x0000000000000000u),
      X(0xFFFF, 0x4000000000000001u),
      X(0x0000, Top),
      X(0x8000, 0x0000000000000001u),
      One,
      MinusZero,
      Infinity,
      MinusInfinity,
  };
  struct Operation {
    const char* name;
    Extended (*software)(Extended, Extended);
    long double (*hardware)(long double, long double);
  };
  const Operation operations[] = {{"multiply", multiply, hardwareMultiply},
                                  {"divide", divide, hardwareDivide},
                                  {"subtract", subtract, hardwareSubtract}};
  for (const Operation& operation : operations) {
    for (const Extended a : operands) {
      for (const Extended b : operands) {
        const Extended expected =
            fromLongDouble(operation.hardware(toLongDouble(a), toLongDouble(b)));
        EXPECT_EQ(hex(operation.software(a, b)), hex(expected))
            << operation.name << " " << hex(a) << ", " << hex(b);
      }
    }
  }
}

TEST(ExtendedDifferential, WidenSingle) {
  reference::ExtendedPrecisionScope precision;
  std::mt19937_64 random(1004);
  int failures = 0;
  for (int i = 0; i < Samples + 64; ++i) {
    // Every eighth draw is a special single: zero, denormal, infinity, NaN.
    std::uint32_t bits = static_cast<std::uint32_t>(random());
    if (i % 8 == 0) bits &= 0x807FFFFFu;                                     // zero or denormal
    if (i % 8 == 1) bits |= 0x7F800000u;                                     // infinity or NaN
    if (i % 8 == 2) bits = (bits & 0x80000000u) | 0x7F800000u | (bits & 7);  // infinity or SNaN
    float single;
    std::memcpy(&single, &bits, 4);
    volatile float loaded = single;
    const long double widened = loaded;
    const Extended expected = fromLongDouble(widened);
    const Extended actual = widenSingle(bits);
    if (actual != expected) {
      ADD_FAILURE() << "single " << hex32(bits) << ": hardware " << hex(expected) << ", software "
                    << hex(actual);
      if (++failures == 20) return;
    }
  }
}

TEST(ExtendedDifferential, FromInt32) {
  reference::ExtendedPrecisionScope precision;
  std::mt19937_64 random(1005);
  int failures = 0;
  for (int i = 0; i < Samples; ++i) {
    std::uint32_t raw = static_cast<std::uint32_t>(random() >> (random() % 32));
    if (i % 3 == 0) raw = ~raw + 1;
    std::int32_t value;
    std::memcpy(&value, &raw, 4);
    if (i == 0) value = INT32_MIN;
    if (i == 1) value = INT32_MAX;
    volatile std::int32_t loaded = value;
    const long double converted = loaded;
    const Extended expected = fromLongDouble(converted);
    const Extended actual = fromInt32(value);
    if (actual != expected) {
      ADD_FAILURE() << "integer " << value << ": hardware " << hex(expected) << ", software "
                    << hex(actual);
      if (++failures == 20) return;
    }
  }
}

TEST(ExtendedDifferential, RoundToSingle) {
  reference::ExtendedPrecisionScope precision;
  OperandSource source(1006);
  int failures = 0;
  for (int i = 0; i < Samples; ++i) {
    Extended v = source.next();
    if (i % 2 == 0) {
      // Mostly around the single range, including its denormals and ties.
      const std::int32_t field = 16383 - 160 + static_cast<std::int32_t>(source.below(300));
      std::uint64_t s = source.significand();
      if (i % 6 == 0) s = (s & ~((std::uint64_t{1} << 40) - 1)) | (source.below(2) << 39);
      v = X(static_cast<std::uint16_t>(source.sign() | field), s);
    }
    volatile float narrowed = static_cast<float>(toLongDouble(v));
    const float stored = narrowed;
    std::uint32_t expected;
    std::memcpy(&expected, &stored, 4);
    const std::uint32_t actual = roundToSingle(v);
    if (actual != expected) {
      ADD_FAILURE() << "value " << hex(v) << ": hardware " << hex32(expected) << ", software "
                    << hex32(actual);
      if (++failures == 20) return;
    }
  }
}

TEST(ExtendedDifferential, RoundToUint64) {
  reference::ExtendedPrecisionScope precision;
  OperandSource source(1007);
  int failures = 0;
  for (int i = 0; i < Samples; ++i) {
    // Non-negative values below 2^64: zero, denormals, and every binade
    // from far below one half up to 2^63, often with a tie.
    Extended v;
    const std::uint64_t kind = source.below(16);
    if (kind == 0) {
      v = X(0, 0);
    } else if (kind == 1) {
      v = X(0, source.bits() >> source.below(64));
    } else {
      const std::int32_t exponent = static_cast<std::int32_t>(source.below(72)) - 8;  // -8 .. 63
      std::uint64_t s = source.significand();
      if (kind == 2 && exponent >= 0 && exponent < 63) {
        // An exact half: the bit for 1/2 set, everything below it clear.
        const int halfBit = 62 - exponent;
        s = (s & (~std::uint64_t{0} << (halfBit + 1))) | (std::uint64_t{1} << halfBit);
      }
      v = X(static_cast<std::uint16_t>(16383 + exponent), s);
    }
    const long double rounded = std::rint(toLongDouble(v));
    const std::uint64_t expected = static_cast<std::uint64_t>(rounded);
    const std::uint64_t actual = roundToUint64(v);
    if (actual != expected) {
      ADD_FAILURE() << "value " << hex(v) << ": hardware " << expected << ", software " << actual;
      if (++failures == 20) return;
    }
  }
}

#else

TEST(ExtendedDifferential, NeedsEightyBitLongDouble) {
  GTEST_SKIP() << "long double is not the 80-bit extended format on this target; there is no "
                  "hardware reference to compare with";
}

#endif

}  // namespace
}  // namespace figconv
