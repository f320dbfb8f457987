// The 15-character text form of a real number.
//
// The digits come from a fixed conversion in 80-bit extended arithmetic:
// the magnitude is scaled by a power of ten to an integer N of 18 decimal
// digits (itself rounded to nearest), and the first seven of those digits
// are rounded half up on the digit string. Because N is already rounded, a
// value within about one part in 10^17 of a halfway point between two
// seven-digit results can round differently from exact decimal rounding;
// that is the intended result, so every step below keeps its exact order of
// roundings. All arithmetic goes through the integer-only Extended
// operations, which behave as the hardware unit does with all exceptions
// masked: no input fails.
#include "output/real_field.hpp"

#include <cstddef>
#include <cstring>

#include "extended/wide_integer.hpp"
#include "output/power_table.hpp"

namespace figconv {
namespace {

constexpr std::uint16_t SignBit = 0x8000;
constexpr std::uint16_t ExponentMask = 0x7FFF;
constexpr std::int32_t ExtendedBias = 16383;

// The integer value of an exact, integral, positive extended constant
// below 2^64.
constexpr std::uint64_t integerValueOf(Extended v) {
  return v.significand >> (63 - ((v.signAndExponent & ExponentMask) - ExtendedBias));
}

// The scaled magnitude has 18 digits when it lies below this bound.
constexpr std::uint64_t EighteenDigitBound = integerValueOf(PowerTable.comparison);

// A power of ten beyond the table (10^(8 * 2^k) for k >= 10 exceeds the
// extended range) stands in as an infinity.
constexpr Extended BeyondTable = Extended::fromBits(0x7FFF, 0x8000000000000000u);

// floor(n / 2^16) for a signed n: an arithmetic shift right by 16 bits,
// written so that it does not depend on how the compiler shifts negative
// numbers.
constexpr std::int32_t floorDivide65536(std::int32_t n) {
  return n >= 0 ? n / 65536 : -((-(n + 1)) / 65536) - 1;
}

// "00", "01", ..., "99".
struct DigitPairText {
  char text[200];
  constexpr DigitPairText() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairText DigitPairs;

// Step 2 for a base-2 exponent e: floor(e * 19728 / 65536).
std::int32_t estimateDecimalExponent(std::int32_t e) { return floorDivide65536(e * 19728); }

// Step 7: sign column, d.dddddd, "E", exponent sign, four digits; the seven
// digits as one number. Step 8: a finite value fills the 15 columns exactly.
void writeFiniteField(bool negative, std::int32_t decimalExponent, std::uint32_t seven, char* out) {
  const std::uint32_t lastSix = seven % 1000000u;
  const std::uint32_t exponentMagnitude =
      static_cast<std::uint32_t>(decimalExponent < 0 ? -decimalExponent : decimalExponent);
  out[0] = negative ? '-' : ' ';
  out[1] = static_cast<char>('0' + seven / 1000000u);
  out[2] = '.';
  std::memcpy(out + 3, &DigitPairs.text[2 * (lastSix / 10000u)], 2);
  std::memcpy(out + 5, &DigitPairs.text[2 * (lastSix / 100u % 100u)], 2);
  std::memcpy(out + 7, &DigitPairs.text[2 * (lastSix % 100u)], 2);
  out[9] = 'E';
  out[10] = decimalExponent < 0 ? '-' : '+';
  std::memcpy(out + 11, &DigitPairs.text[2 * (exponentMagnitude / 100u)], 2);
  std::memcpy(out + 13, &DigitPairs.text[2 * (exponentMagnitude % 100u)], 2);
}

// Steps 4 to 8 for the scaled magnitude rounded to an integer, n.
void writeFiniteDigits(bool negative, std::int32_t decimalExponent, std::uint64_t n, char* out) {
  // Step 4: an estimate one too low leaves 19 digits; divide by ten in
  // extended arithmetic and round again.
  if (n >= EighteenDigitBound) {
    n = roundToUint64(divide(fromUint64(n), fromInt32(10)));
    ++decimalExponent;
  }

  // Step 5: N as 18 decimal digits, leading zeros kept. Only digits 1 to
  // 8 are read, and they are the 8-digit number N / 10^10.
  const std::uint32_t firstEight = static_cast<std::uint32_t>(n / 10000000000u);

  // Step 6: keep digits 1 to 7, rounding half up on digit 8 alone.
  std::uint32_t seven = firstEight / 10;
  if (firstEight % 10 >= 5) {
    ++seven;
    if (seven == 10000000u) {  // 9999999 carried over
      seven = 1000000u;
      ++decimalExponent;
    }
  }
  writeFiniteField(negative, decimalExponent, seven, out);
}

// Step 3 of scaleByPowerOfTen for a = |p| <= 4096 (and beyond): P starts as
// 10^(a mod 8), then takes one product with T[k] for every set bit k of
// a div 8, from the least significant bit up, each product rounded.
Extended buildPowerOfTen(std::int32_t a) {
  Extended power = fromInt32(PowerTable.small[a % 8]);
  std::int32_t bits = a / 8;
  for (int k = 0; bits != 0; ++k, bits >>= 1) {
    if ((bits & 1) != 0) power = multiply(power, k < 10 ? PowerTable.large[k] : BeyondTable);
  }
  return power;
}

// The powers for a below 64 (all that singles need: at most three products)
// built once, by the same products in the same order, so they are bit for
// bit what building them afresh would give.
constexpr std::int32_t CachedPowers = 64;

struct PowerCache {
  Extended power[CachedPowers];
  PowerCache() {
    for (std::int32_t a = 0; a < CachedPowers; ++a) power[a] = buildPowerOfTen(a);
  }
};

// Built when the program starts (64 short products), so that using it costs
// no test of whether it is built yet.
const PowerCache cachedPowers;

const PowerCache& powerCache() { return cachedPowers; }

}  // namespace

Extended scaleByPowerOfTen(Extended x, std::int16_t power) {
  std::int32_t p = power;

  // Step 1: bring very large powers into the range of the table, so that
  // the extreme magnitudes stay within the extended range.
  if (p > 4096) {
    x = multiply(x, PowerTable.large[9]);
    p -= 4096;
  } else if (p < -4096) {
    x = divide(x, PowerTable.large[9]);
    p += 4096;
  }

  // Step 2.
  if (p == 0) return x;

  // Step 3: P = 10^(a mod 8) times T[k] for every set bit k of a div 8.
  const std::int32_t a = p < 0 ? -p : p;
  const Extended powerOfTen = a < CachedPowers ? powerCache().power[a] : buildPowerOfTen(a);

  // Step 4: P is complete before it is applied.
  return p > 0 ? multiply(x, powerOfTen) : divide(x, powerOfTen);
}

RealField formatRealField(Extended value) {
  RealField out;
  formatRealFieldTo(value, out.data());
  return out;
}

void formatRealFieldTo(Extended value, char* out) {
  constexpr std::size_t Columns = 15;  // the output buffer: the 15 columns themselves
  const bool negative = (value.signAndExponent & SignBit) != 0;
  const std::int32_t field = value.signAndExponent & ExponentMask;

  // Step 1: classify by the exponent field.
  if (field == ExponentMask) {
    // Only the top 16 bits of the significand tell an infinity from a NaN;
    // a NaN is never signed.
    const bool infinite = (value.significand >> 48) == 0x8000;
    const char* word = infinite ? (negative ? "-INF" : "INF") : "NAN";
    std::size_t length = 0;
    while (word[length] != '\0') ++length;
    // Step 8: blanks in front up to 15 columns.
    const std::size_t padding = Columns - length;
    for (std::size_t i = 0; i < padding; ++i) out[i] = ' ';
    for (std::size_t i = 0; i < length; ++i) out[padding + i] = word[i];
    return;
  }

  // Zero and every denormal encoding keep the zero digits and E = 0. Any
  // other field goes through steps 2 to 7; an unnormal among them (integer
  // bit clear), which no arithmetic produces and whose text is not settled,
  // is an invalid operand to the scaling and comes out with the digits of
  // the integer indefinite 2^63.
  if (field == 0) {
    writeFiniteField(negative, 0, 0, out);
    return;
  }
  const Extended magnitude =
      Extended::fromBits(static_cast<std::uint16_t>(field), value.significand);

  // Step 2: estimate the decimal exponent as floor(e * log10(2)) with
  // log10(2) taken as 19728 / 65536, slightly low.
  const std::int32_t decimalExponent = estimateDecimalExponent(field - ExtendedBias);

  // Step 3: scale to 18 digits and round to an integer.
  const Extended scaled =
      scaleByPowerOfTen(magnitude, static_cast<std::int16_t>(17 - decimalExponent));
  writeFiniteDigits(negative, decimalExponent, roundToUint64(scaled), out);
}

void formatSingleTo(std::uint32_t singleBits, char* out) {
  const std::uint32_t field = (singleBits >> 23) & 0xFFu;
  if (field == 0 || field == 0xFF) {
    // Zeros, denormals, infinities and NaNs: rare, and the general path's.
    formatRealFieldTo(widenSingle(singleBits), out);
    return;
  }
  // A normal single x widens exactly to the significand m * 2^40 (m its 24
  // bits with the integer bit) and the same exponent e. The general path then
  // computes V = x * P, P the cached extended 10^(17 - E), rounded to 64 bits,
  // and N = V rounded to an integer. When the power is a cached one (every
  // value below about 10^17), the same two roundings are made here on the
  // product's bits directly, without unpacking and packing extended values
  // between them.
  const std::int32_t e = static_cast<std::int32_t>(field) - 127;
  const std::int32_t decimalExponent = estimateDecimalExponent(e);
  const std::int32_t power = 17 - decimalExponent;
  if (power <= 0 || power >= CachedPowers) {
    formatRealFieldTo(widenSingle(singleBits), out);
    return;
  }
  const Extended& powerOfTen = powerCache().power[power];
  const std::uint64_t significand = static_cast<std::uint64_t>((singleBits & 0x7FFFFFu) | 0x800000u)
                                    << 40;
  wide::U128 product = wide::multiply(significand, powerOfTen.significand);
  std::int32_t exponent = e + ((powerOfTen.signAndExponent & ExponentMask) - ExtendedBias);
  // Two significands in [2^63, 2^64) give a product in [2^126, 2^128):
  // normalise it so that bit 127 is set.
  if ((product.high >> 63) != 0) {
    ++exponent;
  } else {
    product.high = (product.high << 1) | (product.low >> 63);
    product.low <<= 1;
  }
  // The product rounded to 64 bits, to nearest with ties to even; a carry
  // out of the top bit makes it the next power of two.
  std::uint64_t v = product.high;
  if (wide::roundsUpToEven(v, product.low)) {
    ++v;
    if (v == 0) {
      v = 1ull << 63;
      ++exponent;
    }
  }
  // V = v * 2^(exponent - 63) lies between 10^17 and 10^19, so its integer
  // part has exponent + 1 bits (57 to 64) and the fraction 63 - exponent.
  const std::int32_t drop = 63 - exponent;
  std::uint64_t n = v;
  if (drop > 0) {
    n = v >> drop;
    if (wide::roundsUpToEven(n, v << (64 - drop))) ++n;
  }
  writeFiniteDigits((singleBits >> 31) != 0, decimalExponent, n, out);
}

}  // namespace figconv
