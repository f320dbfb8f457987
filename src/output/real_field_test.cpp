// Tests of the real-number text form: the power table recomputed from exact
// big-integer arithmetic, the texts of the edge cases of the number form and
// of the entity-line value conversions, and a differential test against the
// same algorithm run on the hardware's 80-bit long double.
#include "output/real_field.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "extended/extended.hpp"
#include "output/power_table.hpp"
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

std::string text(const RealField& field) { return std::string(field.begin(), field.end()); }

std::string format(Extended v) { return text(formatRealField(v)); }

constexpr std::uint64_t Top = std::uint64_t{1} << 63;

// ---------------------------------------------------------------------------
// Power table

// Just enough of an arbitrary-precision unsigned integer to compute powers
// of ten exactly and round them to 64 significant bits: 32-bit limbs, least
// significant first.
class BigUnsigned {
 public:
  explicit BigUnsigned(std::uint32_t value) {
    if (value != 0) limbs_.push_back(value);
  }

  BigUnsigned operator*(const BigUnsigned& other) const {
    BigUnsigned product(0);
    product.limbs_.assign(limbs_.size() + other.limbs_.size(), 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < other.limbs_.size(); ++j) {
        const std::uint64_t t =
            std::uint64_t{limbs_[i]} * other.limbs_[j] + product.limbs_[i + j] + carry;
        product.limbs_[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
      product.limbs_[i + other.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    product.trim();
    return product;
  }

  bool operator==(const BigUnsigned& other) const { return limbs_ == other.limbs_; }

  std::size_t bitLength() const {
    if (limbs_.empty()) return 0;
    std::size_t length = 32 * (limbs_.size() - 1);
    for (std::uint32_t top = limbs_.back(); top != 0; top >>= 1) ++length;
    return length;
  }

  bool bit(std::size_t index) const {
    const std::size_t limb = index / 32;
    return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1) != 0;
  }

  bool anyBitBelow(std::size_t index) const {
    for (std::size_t i = 0; i < index; ++i) {
      if (bit(i)) return true;
    }
    return false;
  }

  // The 64 bits from bit `low` upward.
  std::uint64_t bitsFrom(std::size_t low) const {
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      if (bit(low + i)) result |= std::uint64_t{1} << i;
    }
    return result;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

BigUnsigned powerOfTen(int n) {
  BigUnsigned result(1);
  const BigUnsigned ten(10);
  for (int i = 0; i < n; ++i) result = result * ten;
  return result;
}

enum class Direction { Exact, Up, Down };

struct Rounded {
  Extended value;
  Direction direction;
};

// An integer rounded to 64 significant bits, to nearest with ties to even.
Rounded roundTo64Bits(const BigUnsigned& n) {
  const std::size_t length = n.bitLength();
  std::int32_t exponent = static_cast<std::int32_t>(length) - 1;
  if (length <= 64) {
    return {X(static_cast<std::uint16_t>(16383 + exponent), n.bitsFrom(0) << (64 - length)),
            Direction::Exact};
  }
  const std::size_t cut = length - 64;
  std::uint64_t significand = n.bitsFrom(cut);
  const bool half = n.bit(cut - 1);
  const bool rest = n.anyBitBelow(cut - 1);
  Direction direction = Direction::Down;
  if (!half && !rest) {
    direction = Direction::Exact;
  } else if (half && (rest || (significand & 1) != 0)) {
    direction = Direction::Up;
    if (++significand == 0) {
      significand = Top;
      ++exponent;
    }
  }
  return {X(static_cast<std::uint16_t>(16383 + exponent), significand), direction};
}

TEST(PowerTable, SmallPowersAreExact) {
  std::int64_t expected = 1;
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(PowerTable.small[n], expected) << "10^" << n;
    expected *= 10;
  }
}

TEST(PowerTable, LargePowersAreRoundedToNearest) {
  // 10^8 and 10^16 exact, 10^64 and 10^1024 rounded down, the rest up.
  const Direction directions[10] = {
      Direction::Exact, Direction::Exact, Direction::Up,   Direction::Down, Direction::Up,
      Direction::Up,    Direction::Up,    Direction::Down, Direction::Up,   Direction::Up};
  BigUnsigned power = powerOfTen(8);
  for (int k = 0; k < 10; ++k) {
    const Rounded rounded = roundTo64Bits(power);
    EXPECT_EQ(hex(PowerTable.large[k]), hex(rounded.value)) << "T[" << k << "]";
    EXPECT_EQ(rounded.direction, directions[k]) << "T[" << k << "]";
    power = power * power;  // 10^(8 * 2^(k + 1))
  }
  // The squaring agrees with plain repeated multiplication by ten.
  EXPECT_TRUE(powerOfTen(256) == powerOfTen(128) * powerOfTen(128));
}

TEST(PowerTable, ComparisonConstantIsTenToTheEighteen) {
  const Rounded rounded = roundTo64Bits(powerOfTen(18));
  EXPECT_EQ(rounded.direction, Direction::Exact);
  EXPECT_EQ(hex(PowerTable.comparison), hex(rounded.value));
}

// ---------------------------------------------------------------------------
// scaleByPowerOfTen

TEST(RealFieldScale, ExactAndOnceRoundedPowers) {
  const Extended one = X(0x3FFF, Top);
  EXPECT_EQ(hex(scaleByPowerOfTen(one, 0)), hex(one));
  EXPECT_EQ(hex(scaleByPowerOfTen(one, 7)), hex(X(0x4016, 0x9896800000000000u)));   // 10^7
  EXPECT_EQ(hex(scaleByPowerOfTen(one, 18)), hex(X(0x403A, 0xDE0B6B3A76400000u)));  // 10^18
  // 10^24 = 5^24 * 2^24 and 5^24 has 56 bits: exact.
  EXPECT_EQ(hex(scaleByPowerOfTen(one, 24)), hex(X(0x404E, 0xD3C21BCECCEDA100u)));
  // 10^28 = 10^4 * 10^8 (exact) * 10^16: one rounding, to the nearest value.
  EXPECT_EQ(hex(scaleByPowerOfTen(one, 28)), hex(roundTo64Bits(powerOfTen(28)).value));
  // 1/10 rounded once: 0xCCCC...CD * 2^-67.
  EXPECT_EQ(hex(scaleByPowerOfTen(one, -1)), hex(X(0x3FFB, 0xCCCCCCCCCCCCCCCDu)));
  // 1 / (10^28 rounded): the quotient of the rounded power, rounded again,
  // worked out with exact rational arithmetic.
  EXPECT_EQ(hex(scaleByPowerOfTen(one, -28)), hex(X(0x3FA1, 0xFD87B5F28300CA0Eu)));
}

TEST(RealFieldScale, PowersBeyondTheTable) {
  const Extended one = X(0x3FFF, Top);
  EXPECT_EQ(hex(scaleByPowerOfTen(one, 32767)), hex(X(0x7FFF, Top)));
  EXPECT_EQ(hex(scaleByPowerOfTen(one, -32768)), hex(X(0x0000, 0)));
  // 10^4932 is beyond the range, 10^-4951 below the smallest denormal.
  EXPECT_EQ(hex(scaleByPowerOfTen(one, 4933)), hex(X(0x7FFF, Top)));
  EXPECT_EQ(hex(scaleByPowerOfTen(one, -4952)), hex(X(0x0000, 0)));
}

// ---------------------------------------------------------------------------
// The texts of the number form

struct TextCase {
  const char* what;
  std::uint16_t signAndExponent;
  std::uint64_t significand;
  const char* expected;
};

// Bit patterns worked out from each value's binary form: field = 16383 +
// binary exponent, significand = the bits with the integer bit at bit 63.
const TextCase TextCases[] = {
    {"1", 0x3FFF, Top, " 1.000000E+0000"},
    {"-0.5", 0xBFFE, Top, "-5.000000E-0001"},
    {"65536", 0x400F, Top, " 6.553600E+0004"},
    {"+0", 0x0000, 0, " 0.000000E+0000"},
    {"-0", 0x8000, 0, "-0.000000E+0000"},
    {"smallest 80-bit denormal", 0x0000, 1, " 0.000000E+0000"},
    {"negative largest 80-bit denormal", 0x8000, Top - 1, "-0.000000E+0000"},
    {"pseudo-denormal", 0x0000, Top, " 0.000000E+0000"},
    {"2^-149", 0x3F6A, Top, " 1.401298E-0045"},
    {"largest single", 0x407E, 0xFFFFFF0000000000u, " 3.402823E+0038"},
    {"single nearest 1234.5678", 0x4009, 0x9A522B0000000000u, " 1.234568E+0003"},
    {"single nearest 0.00001", 0x3FEE, 0xA7C5AC0000000000u, " 1.000000E-0005"},
    {"single nearest 0.1", 0x3FFB, 0xCCCCCD0000000000u, " 1.000000E-0001"},
    {"single just below 1", 0x3FFE, 0xFFFFFF0000000000u, " 9.999999E-0001"},
    {"12345665", 0x4016, 0xBC61410000000000u, " 1.234567E+0007"},
    {"12345675", 0x4016, 0xBC614B0000000000u, " 1.234568E+0007"},
    {"16777215", 0x4016, 0xFFFFFF0000000000u, " 1.677722E+0007"},
    {"99999995", 0x4019, 0xBEBC1F6000000000u, " 1.000000E+0008"},
    // 1234567.5 = 2469135 * 2^-1, in [2^20, 2^21): significand 2469135 * 2^42.
    {"one ulp below 1234567.5", 0x4013, (std::uint64_t{2469135} << 42) - 1, " 1.234568E+0006"},
    {"10^18", 0x403A, 0xDE0B6B3A76400000u, " 1.000000E+0018"},
    {"2^64 - 1", 0x403E, ~std::uint64_t{0}, " 1.844674E+0019"},
    {"largest finite 80-bit", 0x7FFE, ~std::uint64_t{0}, " 1.189731E+4932"},
    {"smallest normal 80-bit", 0x0001, Top, " 3.362103E-4932"},
    {"-2^-16382", 0x8001, Top, "-3.362103E-4932"},
    {"+infinity", 0x7FFF, Top, "            INF"},
    {"-infinity", 0xFFFF, Top, "           -INF"},
    {"quiet NaN", 0x7FFF, 0xC000000000000000u, "            NAN"},
    {"negative quiet NaN", 0xFFFF, 0xC000000000000000u, "            NAN"},
    {"signalling NaN", 0xFFFF, 0xA000000000000000u, "            NAN"},
    // Only the top 16 bits of the significand tell infinity from NaN.
    {"NaN with a low payload", 0x7FFF, Top | 1, "            INF"},
    {"negative NaN with a low payload", 0xFFFF, Top | 0xFFFF, "           -INF"},
    {"NaN with payload in the top 16 bits", 0xFFFF, Top | (std::uint64_t{1} << 48),
     "            NAN"},
    {"pseudo-infinity", 0x7FFF, 0, "            NAN"},
};

TEST(RealField, EdgeCases) {
  for (const TextCase& c : TextCases) {
    EXPECT_EQ(format(X(c.signAndExponent, c.significand)), c.expected) << c.what;
  }
}

TEST(RealField, WidenedSingles) {
  EXPECT_EQ(format(widenSingle(0x00000001u)), " 1.401298E-0045");
  EXPECT_EQ(format(widenSingle(0x7F7FFFFFu)), " 3.402823E+0038");
  EXPECT_EQ(format(widenSingle(0xFF7FFFFFu)), "-3.402823E+0038");
  EXPECT_EQ(format(widenSingle(0x3DCCCCCDu)), " 1.000000E-0001");
  EXPECT_EQ(format(widenSingle(0x3727C5ACu)), " 1.000000E-0005");
  EXPECT_EQ(format(widenSingle(0x3F7FFFFFu)), " 9.999999E-0001");
  EXPECT_EQ(format(widenSingle(0x449A522Bu)), " 1.234568E+0003");
  EXPECT_EQ(format(widenSingle(0x80000000u)), "-0.000000E+0000");
  EXPECT_EQ(format(widenSingle(0x7F800000u)), "            INF");
  EXPECT_EQ(format(widenSingle(0xFFC00000u)), "            NAN");
}

// The fields of one kind through their fast path and through the general
// path, compared: the first few differences are reported with their input.
class FieldComparison {
 public:
  template <typename Fast, typename General>
  void compare(const std::string& input, Fast fast, General general) {
    char shortcut[15];
    char slow[15];
    fast(shortcut);
    general(slow);
    ++compared_;
    if (std::memcmp(shortcut, slow, 15) != 0 && ++differing_ <= 5) {
      ADD_FAILURE() << input << ": \"" << std::string(shortcut, 15) << "\" against \""
                    << std::string(slow, 15) << "\"";
    }
  }
  ~FieldComparison() { EXPECT_EQ(differing_, 0) << "of " << compared_; }

 private:
  int compared_ = 0;
  int differing_ = 0;
};

// The shortcut for singles against the general form of their widened value:
// every exponent field, both signs, the significands at the ends of the
// range and a few thousand others each, and the worked edge cases.
TEST(SingleField, GivesTheTextOfTheWidenedValue) {
  std::mt19937 random(2026);
  FieldComparison fields;
  const auto compare = [&fields](std::uint32_t bits) {
    char name[32];
    std::snprintf(name, sizeof name, "single %08x", bits);
    fields.compare(
        name, [bits](char* out) { formatSingleTo(bits, out); },
        [bits](char* out) { formatRealFieldTo(widenSingle(bits), out); });
  };
  for (std::uint32_t field = 0; field <= 0xFF; ++field) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const std::uint32_t base = sign | (field << 23);
      for (std::uint32_t fraction : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) {
        compare(base | fraction);
      }
      for (int i = 0; i < 8192; ++i) compare(base | (random() & 0x7FFFFFu));
    }
  }
  // Values whose digits carry, sit at a half, or hit the 19-digit estimate.
  for (std::uint32_t bits : {0x3727C5ACu, 0x3F7FFFFFu, 0x4B3C614Eu, 0x4B3C6152u, 0x4B7FFFFFu,
                             0x4CBEBC20u, 0x5A0E1BCAu, 0x5D5E0B6Bu, 0x449A522Bu}) {
    compare(bits);
  }
}

// Every 16.16 value against the general path, by the bit length of its
// magnitude (each exponent the single gets, 2^-16 to 2^15, both signs):
// the powers of two and their neighbours, every rounding boundary when the
// magnitude has more than 24 bits (the half below and above an even and an
// odd kept significand, the half itself, and one either side), and a few
// thousand others each. A large sample, not every input: the rest of the
// 2^32 follow the same shifts.
TEST(FixedPointField, GivesTheTextOfTheGeneralPath) {
  std::mt19937_64 random(2027);
  FieldComparison fields;
  const auto compare = [&fields](std::int64_t wide) {
    if (wide < INT32_MIN || wide > INT32_MAX) return;
    const auto value = static_cast<std::int32_t>(wide);
    fields.compare(
        "16.16 value " + std::to_string(value),
        [value](char* out) { formatFixedPointTo(value, out); },
        [value](char* out) {
          formatSingleTo(roundToSingle(divide(fromInt32(value), fromInt32(65536))), out);
        });
  };
  compare(0);
  for (int length = 1; length <= 32; ++length) {
    const std::int64_t top = std::int64_t{1} << (length - 1);
    for (const std::int64_t sign : {1, -1}) {
      for (const std::int64_t delta : {0, 1, 2, -1}) compare(sign * (top + delta));
      compare(sign * (2 * top - 1));
      if (length > 24) {
        const std::int64_t unit = std::int64_t{1} << (length - 24);
        const std::int64_t half = unit / 2;
        for (const std::int64_t kept : {top, top + unit, 2 * top - unit, 2 * top - 2 * unit}) {
          for (const std::int64_t offset : {half - 1, half, half + 1, std::int64_t{0}, unit - 1}) {
            compare(sign * (kept + offset));
          }
        }
      }
      for (int i = 0; i < 4096; ++i) {
        compare(sign *
                (top + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(top))));
      }
    }
  }
}

// Every one of the 65,536 scaled values against the general path.
TEST(ScaledField, EveryValueGivesTheTextOfTheGeneralPath) {
  FieldComparison fields;
  for (std::int32_t v = -32768; v <= 32767; ++v) {
    const auto value = static_cast<std::int16_t>(v);
    fields.compare(
        "scaled value " + std::to_string(v), [value](char* out) { formatScaledTo(value, out); },
        [value](char* out) { formatRealFieldTo(divide(fromInt32(value), fromInt32(10000)), out); });
  }
}

// Differences of singles against the general path: for every exponent
// field of the first (0 to 254), the second's exponent from 45 below to 45
// above it (the fast path takes up to 39 apart), every pair of signs, and
// the significands at their ends and at random; zeros, equal values,
// infinities and NaNs beside them. A large sample, not all 2^64 pairs.
TEST(DifferenceField, GivesTheTextOfTheGeneralPath) {
  std::mt19937 random(2028);
  FieldComparison fields;
  const auto compare = [&fields](std::uint32_t to, std::uint32_t from) {
    char name[64];
    std::snprintf(name, sizeof name, "difference %08x - %08x", to, from);
    fields.compare(
        name, [to, from](char* out) { formatDifferenceTo(to, from, out); },
        [to, from](char* out) {
          formatRealFieldTo(subtract(widenSingle(to), widenSingle(from)), out);
        });
  };
  const auto significand = [&random](int i) {
    switch (i) {
      case 0: return 0u;
      case 1: return 1u;
      case 2: return 0x7FFFFFu;
      default: return static_cast<std::uint32_t>(random() & 0x7FFFFFu);
    }
  };
  for (std::int32_t field = 0; field <= 0xFE; ++field) {
    for (std::int32_t apart = -45; apart <= 45; ++apart) {
      const std::int32_t other = field + apart;
      if (other < 0 || other > 0xFE) continue;
      for (const std::uint32_t toSign : {0u, 0x80000000u}) {
        for (const std::uint32_t fromSign : {0u, 0x80000000u}) {
          for (int i = 0; i < 6; ++i) {
            const std::uint32_t to =
                toSign | (static_cast<std::uint32_t>(field) << 23) | significand(i);
            const std::uint32_t from =
                fromSign | (static_cast<std::uint32_t>(other) << 23) | significand(5 - i);
            compare(to, from);
          }
        }
      }
    }
    const std::uint32_t bits = (static_cast<std::uint32_t>(field) << 23) | significand(3);
    for (const std::uint32_t other :
         {bits, bits ^ 0x80000000u, 0u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u}) {
      compare(bits, other);
      compare(other, bits);
    }
  }
  for (const std::uint32_t a : {0u, 0x80000000u}) {
    for (const std::uint32_t b : {0u, 0x80000000u}) compare(a, b);
  }
}

// Every integer from 1 to 9,999,999 is exact as a single and as an extended
// value; its field is its own digits, padded with zeros to seven, and the
// exponent is its number of digits less one. Both paths, each digit of every
// seven-digit string, against a decimal counter kept beside them.
TEST(RealFieldDigits, EveryIntegerBelowTenMillionShowsItsDigits) {
  char digits[8] = "0000000";  // the counter, most significant digit first
  int length = 1;              // digits in the counter's value
  int differing = 0;
  for (std::int32_t k = 1; k < 10000000; ++k) {
    // Count up by one, carrying.
    for (int d = 6; d >= 0; --d) {
      if (digits[d] != '9') {
        ++digits[d];
        break;
      }
      digits[d] = '0';
    }
    if (k == 10 || k == 100 || k == 1000 || k == 10000 || k == 100000 || k == 1000000) ++length;
    char expected[32];
    // The counter's significant digits, from the first that is not zero.
    const char* significant = digits + 7 - length;
    std::snprintf(expected, sizeof expected, " %c.%.*s%.*sE+%04d", significant[0], length - 1,
                  significant + 1, 7 - length, "000000", length - 1);
    float single = static_cast<float>(k);
    std::uint32_t bits;
    std::memcpy(&bits, &single, 4);
    char fast[15];
    formatSingleTo(bits, fast);
    const std::string general = format(fromInt32(k));
    if ((std::string(fast, 15) != expected || general != expected) && ++differing <= 5) {
      ADD_FAILURE() << k << ": expected \"" << expected << "\", the single \""
                    << std::string(fast, 15) << "\", the extended \"" << general << "\"";
    }
  }
  EXPECT_EQ(differing, 0);
}

// Singles at and beside the points where the seven digits round the other
// way (exact halves, which round up) and the powers of ten where the number
// of digits changes: each value, the single below and the single above.
// The texts were worked out from the exact decimal value of each single,
// rounded half up to seven digits.
TEST(SingleField, AtAndBesideHalvesAndPowersOfTen) {
  const struct {
    std::uint32_t bits;
    const char* text;
  } cases[] = {
      {0x449A51FFu, " 1.234562E+0003"},  // 1234.5623779296875
      {0x449A5200u, " 1.234563E+0003"},  // 1234.5625: a half
      {0x449A5201u, " 1.234563E+0003"},  // 1234.5626220703125
      {0xC49A5200u, "-1.234563E+0003"},  // -1234.5625
      {0x4640E47Fu, " 1.234512E+0004"},  // 12345.1240234375
      {0x4640E480u, " 1.234513E+0004"},  // 12345.125: a half
      {0x4640E481u, " 1.234513E+0004"},  // 12345.1259765625
      {0x4780000Fu, " 6.553612E+0004"},  // 65536.1171875
      {0x47800010u, " 6.553613E+0004"},  // 65536.125: a half
      {0x47800011u, " 6.553613E+0004"},  // 65536.1328125
      {0x4CBEBC1Fu, " 9.999999E+0007"},  // 99999992
      {0x4CBEBC20u, " 1.000000E+0008"},  // 10^8
      {0x4CBEBC21u, " 1.000000E+0008"},  // 100000008
      {0x497423FFu, " 9.999999E+0005"},  // 999999.9375
      {0x49742400u, " 1.000000E+0006"},  // 10^6
      {0x49742401u, " 1.000000E+0006"},  // 1000000.0625
      {0x47C34FFFu, " 9.999999E+0004"},  // 99999.9921875
      {0x47C35000u, " 1.000000E+0005"},  // 10^5
      {0x3727C5ABu, " 9.999999E-0006"},  // 9.99999883788405e-06
      {0x3727C5ACu, " 1.000000E-0005"},  // 9.999999747378752e-06
      {0x3727C5ADu, " 1.000000E-0005"},  // 1.0000000656873453e-05
      {0x3DCCCCCCu, " 9.999999E-0002"},  // 0.09999999403953552
      {0x3DCCCCCDu, " 1.000000E-0001"},  // 0.10000000149011612
      {0x3EFFFFFFu, " 5.000000E-0001"},  // 0.4999999701976776
      {0x3F000001u, " 5.000001E-0001"},  // 0.5000000596046448
      {0x37FFFFFFu, " 3.051758E-0005"},  // 3.0517576306010596e-05
      {0x38000000u, " 3.051758E-0005"},  // 2^-15
  };
  for (const auto& c : cases) {
    char out[15];
    formatSingleTo(c.bits, out);
    EXPECT_EQ(std::string(out, 15), c.text) << std::hex << c.bits;
    EXPECT_EQ(format(widenSingle(c.bits)), c.text) << std::hex << c.bits;
  }
}

// Differences whose exact value rounds up into the next exponent, sits at a
// half, or is a single less a zero.
TEST(DifferenceField, CarriesHalvesAndZeros) {
  const auto bitsOf = [](float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
  };
  const struct {
    float to, from;
    const char* text;
  } cases[] = {
      {10.0f, 1.0e-7f, " 1.000000E+0001"},      // 9.99999989999...: carries
      {1.0f, 5.0e-8f, " 9.999999E-0001"},       // 0.99999994999...
      {2000.5625f, 766.0f, " 1.234563E+0003"},  // 1234.5625: a half
      {766.0f, 2000.5625f, "-1.234563E+0003"}, {1234.5f, 0.0f, " 1.234500E+0003"},
      {0.0f, 1234.5f, "-1.234500E+0003"},      {-0.0f, 1234.5f, "-1.234500E+0003"},
      {1234.5f, -0.0f, " 1.234500E+0003"},     {1234.5f, 1234.5f, " 0.000000E+0000"},
  };
  for (const auto& c : cases) {
    char out[15];
    formatDifferenceTo(bitsOf(c.to), bitsOf(c.from), out);
    EXPECT_EQ(std::string(out, 15), c.text) << c.to << " - " << c.from;
  }
}

// A 16.16 fixed-point value as a circle shows it: divided by 65536, rounded
// to single, widened back.
std::string fixedPointText(std::int32_t value) {
  const Extended quotient = divide(fromInt32(value), fromInt32(65536));
  return format(widenSingle(roundToSingle(quotient)));
}

// A scaled 16-bit value: divided by 10000 in extended precision.
std::string scaledText(std::int16_t value) {
  return format(divide(fromInt32(value), fromInt32(10000)));
}

TEST(RealFieldConversion, FixedPoint) {
  EXPECT_EQ(fixedPointText(65536), " 1.000000E+0000");
  EXPECT_EQ(fixedPointText(-65536), "-1.000000E+0000");
  EXPECT_EQ(fixedPointText(98304), " 1.500000E+0000");
  EXPECT_EQ(fixedPointText(INT32_MIN), "-3.276800E+0004");
  EXPECT_EQ(fixedPointText(INT32_MAX), " 3.276800E+0004");
  // 1234.567474365234375 exactly, but the single is 1234.5675048828125.
  EXPECT_EQ(fixedPointText(80908614), " 1.234568E+0003");
  EXPECT_EQ(fixedPointText(0), " 0.000000E+0000");
}

TEST(RealFieldConversion, Scaled) {
  EXPECT_EQ(scaledText(-32768), "-3.276800E+0000");
  EXPECT_EQ(scaledText(1), " 1.000000E-0004");
  EXPECT_EQ(scaledText(0), " 0.000000E+0000");
}

// The exact four-decimal text of value / 10000, built with integer
// arithmetic: the digits of |value|, padded with zeros to seven, and the
// decimal exponent from the number of digits.
std::string fourDecimalText(std::int32_t value) {
  if (value == 0) return " 0.000000E+0000";
  const std::int32_t magnitude = value < 0 ? -value : value;
  const std::string digits = std::to_string(magnitude);
  const int exponent = static_cast<int>(digits.size()) - 1 - 4;
  std::string result(1, value < 0 ? '-' : ' ');
  result += digits[0];
  result += '.';
  result += (digits.substr(1) + "000000").substr(0, 6);
  char exponentText[16];
  std::snprintf(exponentText, sizeof exponentText, "E%c%04d", exponent < 0 ? '-' : '+',
                exponent < 0 ? -exponent : exponent);
  return result + exponentText;
}

TEST(RealFieldConversion, EverySixteenBitValueOverTenThousand) {
  int failures = 0;
  for (std::int32_t v = -32768; v <= 32767; ++v) {
    const std::string actual = scaledText(static_cast<std::int16_t>(v));
    const std::string expected = fourDecimalText(v);
    if (actual != expected) {
      ADD_FAILURE() << v << ": " << actual << " instead of " << expected;
      if (++failures == 20) break;
    }
  }
}

TEST(RealFieldConversion, DifferencesOfSingles) {
  const auto difference = [](std::uint32_t second, std::uint32_t first) {
    return format(subtract(widenSingle(second), widenSingle(first)));
  };
  EXPECT_EQ(difference(0x40400000u, 0x3F800000u), " 2.000000E+0000");  // 3 - 1
  EXPECT_EQ(difference(0x3F800000u, 0x40400000u), "-2.000000E+0000");  // 1 - 3
  EXPECT_EQ(difference(0x449A522Bu, 0x449A522Bu), " 0.000000E+0000");  // equal
  // 1 - 2^-24 = 0.99999994039...; 1 - 2^-30 = 0.99999999906..., whose
  // eighth digit carries into 1.
  EXPECT_EQ(difference(0x3F800000u, 0x33800000u), " 9.999999E-0001");
  EXPECT_EQ(difference(0x3F800000u, 0x30800000u), " 1.000000E+0000");
  // 2^24 + 2 minus 2^-1 = 16777217.5, kept in extended: 1.677722E+0007.
  EXPECT_EQ(difference(0x4B800001u, 0x3F000000u), " 1.677722E+0007");
}

TEST(RealFieldConversion, ZeroLineFields) {
  // Each field's leading blank is its sign column.
  const std::string zero = format(widenSingle(0));
  EXPECT_EQ(" " + zero + " " + zero + " " + zero + " " + zero,
            "  0.000000E+0000  0.000000E+0000  0.000000E+0000  0.000000E+0000");
}

// ---------------------------------------------------------------------------
// Differential test against the long double version

#ifdef FIGCONV_HAVE_X87_LONG_DOUBLE

long double toLongDouble(Extended v) {
  return reference::fromBits(v.signAndExponent, v.significand);
}

Extended fromLongDouble(long double v) {
  const reference::Bits80 bits = reference::toBits(v);
  return X(bits.signAndExponent, bits.significand);
}

long double fromSingleBits(std::uint32_t bits) {
  float single;
  std::memcpy(&single, &bits, 4);
  volatile float loaded = single;
  return loaded;
}

constexpr int Samples = 1 << 20;

class Mismatches {
 public:
  void check(const std::string& what, const RealField& software,
             const std::array<char, 15>& hardware) {
    const std::string s = text(software);
    const std::string h(hardware.begin(), hardware.end());
    if (s != h && count_++ < 20)
      ADD_FAILURE() << what << ": software \"" << s << "\", long double \"" << h << "\"";
  }

 private:
  int count_ = 0;
};

TEST(RealFieldDifferential, WidenedSingles) {
  reference::ExtendedPrecisionScope precision;
  std::mt19937_64 random(2001);
  Mismatches mismatches;
  for (int i = 0; i < Samples; ++i) {
    std::uint32_t bits = static_cast<std::uint32_t>(random());
    if (i % 16 == 0) bits &= 0x807FFFFFu;  // zero or denormal
    if (i % 16 == 1) bits |= 0x7F800000u;  // infinity or NaN
    mismatches.check("single " + std::to_string(bits), formatRealField(widenSingle(bits)),
                     reference::formatRealField(fromSingleBits(bits)));
  }
}

TEST(RealFieldDifferential, WholeExtendedRange) {
  // Every encoding except the unnormals (a field from 1 to 32766 with the
  // integer bit clear): no arithmetic produces them and their text is not
  // settled. Denormals, pseudo-denormals, infinities and NaNs are decided by
  // their bits alone and are included.
  reference::ExtendedPrecisionScope precision;
  std::mt19937_64 random(2002);
  Mismatches mismatches;
  for (int i = 0; i < Samples; ++i) {
    const std::uint16_t sign = (random() & 1) != 0 ? 0x8000 : 0;
    std::uint32_t field = 0;
    switch (random() % 8) {
      case 0: field = static_cast<std::uint32_t>(random() % 700); break;           // the smallest
      case 1: field = 0x7FFF - static_cast<std::uint32_t>(random() % 700); break;  // the largest
      case 2: field = 16383 - 200 + static_cast<std::uint32_t>(random() % 400); break;
      default: field = static_cast<std::uint32_t>(random() % 0x8000); break;
    }
    std::uint64_t significand = random() >> (random() % 4 == 0 ? random() % 64 : 0);
    if (field != 0 && field != 0x7FFF) significand |= Top;
    if (random() % 4 == 0) significand &= ~std::uint64_t{0} << (random() % 64);
    const Extended v = X(static_cast<std::uint16_t>(sign | field), significand);
    mismatches.check(hex(v), formatRealField(v), reference::formatRealField(toLongDouble(v)));
  }
}

TEST(RealFieldDifferential, SixteenBitValuesOverTenThousand) {
  reference::ExtendedPrecisionScope precision;
  Mismatches mismatches;
  for (std::int32_t v = -32768; v <= 32767; ++v) {
    volatile std::int32_t loaded = v;
    const long double hardware = static_cast<long double>(loaded) / 10000.0L;
    const Extended software = divide(fromInt32(v), fromInt32(10000));
    ASSERT_EQ(hex(software), hex(fromLongDouble(hardware))) << v;
    mismatches.check(std::to_string(v), formatRealField(software),
                     reference::formatRealField(hardware));
  }
}

TEST(RealFieldDifferential, FixedPointValues) {
  reference::ExtendedPrecisionScope precision;
  std::mt19937_64 random(2003);
  Mismatches mismatches;
  for (int i = 0; i < Samples; ++i) {
    std::uint32_t raw = static_cast<std::uint32_t>(random() >> (random() % 32));
    if (i % 2 == 0) raw = ~raw + 1;
    std::int32_t v;
    std::memcpy(&v, &raw, 4);
    volatile std::int32_t loaded = v;
    volatile float narrowed = static_cast<float>(static_cast<long double>(loaded) / 65536.0L);
    const long double hardware = narrowed;
    const Extended software = widenSingle(roundToSingle(divide(fromInt32(v), fromInt32(65536))));
    mismatches.check(std::to_string(v), formatRealField(software),
                     reference::formatRealField(hardware));
  }
}

TEST(RealFieldDifferential, DifferencesOfSingles) {
  reference::ExtendedPrecisionScope precision;
  std::mt19937_64 random(2004);
  Mismatches mismatches;
  for (int i = 0; i < Samples; ++i) {
    const std::uint32_t first = static_cast<std::uint32_t>(random());
    std::uint32_t second = static_cast<std::uint32_t>(random());
    if (i % 2 == 0) {
      // Close to the first: cancellation, small differences.
      second =
          (first & 0xFF800000u) + static_cast<std::uint32_t>(random() % (1u << (random() % 26)));
      if (random() % 2 != 0) second ^= 0x80000000u;
    }
    const long double hardware = fromSingleBits(second) - fromSingleBits(first);
    const Extended software = subtract(widenSingle(second), widenSingle(first));
    mismatches.check(std::to_string(second) + " - " + std::to_string(first),
                     formatRealField(software), reference::formatRealField(hardware));
  }
}

TEST(RealFieldDifferential, ScaleByPowerOfTen) {
  reference::ExtendedPrecisionScope precision;
  std::mt19937_64 random(2005);
  int failures = 0;
  for (int i = 0; i < Samples; ++i) {
    const std::uint32_t field = 1 + static_cast<std::uint32_t>(random() % 0x7FFE);
    const Extended x = X(static_cast<std::uint16_t>(field), random() | Top);
    std::int16_t p;
    if (i % 2 == 0) {
      p = static_cast<std::int16_t>(17 -
                                    (((static_cast<std::int32_t>(field) - 16383) * 19728) >> 16));
    } else {
      const std::uint16_t raw = static_cast<std::uint16_t>(random());
      std::memcpy(&p, &raw, 2);
    }
    const Extended software = scaleByPowerOfTen(x, p);
    const Extended hardware = fromLongDouble(reference::scaleByPowerOfTen(toLongDouble(x), p));
    if (software != hardware) {
      ADD_FAILURE() << hex(x) << " * 10^" << p << ": software " << hex(software) << ", long double "
                    << hex(hardware);
      if (++failures == 20) break;
    }
  }
}

#else

TEST(RealFieldDifferential, NeedsEightyBitLongDouble) {
  GTEST_SKIP() << "long double is not the 80-bit extended format on this target; there is no "
                  "hardware version of the algorithm to compare with";
}

#endif

}  // namespace
}  // namespace figconv
