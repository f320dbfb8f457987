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
// Biased by 2^31 to an unsigned value, n shifts right without a sign; the
// bias comes off as 2^15 afterwards. n lies within the 32-bit range.
constexpr std::int32_t floorDivide65536(std::int32_t n) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(n) + 0x80000000u) >> 16) - 32768;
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

// Steps 5 to 8 for N below 10^18.
void writeEighteenDigits(bool negative, std::int32_t decimalExponent, std::uint64_t n, char* out) {
  // Step 5: N as 18 decimal digits, leading zeros kept. Only digits 1 to
  // 8 are read, and they are the 8-digit number N / 10^10.
  // Step 6: keep digits 1 to 7, rounding half up on digit 8 alone: that is
  // (N / 10^10 + 5) / 10 in integer division, which is (N + 5 * 10^10) /
  // 10^11, one division instead of two.
  std::uint32_t seven = static_cast<std::uint32_t>((n + 50000000000u) / 100000000000u);
  if (seven == 10000000u) {  // 9999999 carried over
    seven = 1000000u;
    ++decimalExponent;
  }
  writeFiniteField(negative, decimalExponent, seven, out);
}

// Steps 4 to 8 for the scaled magnitude rounded to an integer, n.
void writeFiniteDigits(bool negative, std::int32_t decimalExponent, std::uint64_t n, char* out) {
  // Step 4: an estimate one too low leaves 19 digits; divide by ten in
  // extended arithmetic and round again.
  if (n >= EighteenDigitBound) {
    n = roundToUint64(divide(fromUint64(n), fromInt32(10)));
    ++decimalExponent;
  }
  writeEighteenDigits(negative, decimalExponent, n, out);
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

namespace {

// Steps 2 to 8 for the finite, non-zero magnitude x * 2^(e - 63), x with its
// top bit set, when the power 17 - E is a cached one (magnitudes from about
// 10^-46 to 10^81, every value the entity lines give but the zeros); false,
// with nothing written, otherwise. The general path computes V = x * P or
// x / P, P the cached extended 10^|17 - E|, rounded to 64 bits, and N = V
// rounded to an integer; the same two roundings are made here on the bits
// directly, without unpacking and packing extended values between them.
bool formatNormalFast(bool negative, std::int32_t e, std::uint64_t x, char* out) {
  constexpr std::uint64_t Half = std::uint64_t{1} << 63;
  std::int32_t decimalExponent = estimateDecimalExponent(e);
  const std::int32_t power = 17 - decimalExponent;
  if (power <= -CachedPowers || power >= CachedPowers) return false;
  // V = v * 2^(exponent - 63), v with its top bit set. The roundings below
  // branch: figures' coordinates are mostly short binary fractions, whose
  // rounding the processor predicts well (written without branches, the
  // field took about a quarter longer on such values, measured).
  std::uint64_t v = x;
  std::int32_t exponent = e;
  if (power > 0) {
    const Extended& powerOfTen = powerCache().power[power];
    wide::U128 product = wide::multiply(x, powerOfTen.significand);
    exponent += (powerOfTen.signAndExponent & ExponentMask) - ExtendedBias;
    // Two significands in [2^63, 2^64) give a product in [2^126, 2^128):
    // normalise it so that bit 127 is set.
    if ((product.high >> 63) != 0) {
      ++exponent;
    } else {
      product.high = (product.high << 1) | (product.low >> 63);
      product.low <<= 1;
    }
    // The product rounded to 64 bits, to nearest with ties to even.
    v = product.high;
    if (wide::roundsUpToEven(v, product.low)) {
      ++v;
      if (v == 0) {  // a carry out of the top bit: the next power of two
        v = Half;
        ++exponent;
      }
    }
  } else if (power < 0) {
    const Extended& powerOfTen = powerCache().power[-power];
    const std::uint64_t divisor = powerOfTen.significand;
    exponent -= (powerOfTen.signAndExponent & ExponentMask) - ExtendedBias;
    // The quotient of two significands lies in (1/2, 2): take 64 bits of it
    // from its leading one, then round on the remainder, to nearest with
    // ties to even (the half lies above the remainder when divisor - r > r).
    wide::QuotientRemainder q;
    if (x >= divisor) {
      q = wide::divide(x >> 1, x << 63, divisor);
    } else {
      q = wide::divide(x, 0, divisor);
      --exponent;
    }
    v = q.quotient;
    const std::uint64_t toNext = divisor - q.remainder;
    v += static_cast<std::uint64_t>(q.remainder > toNext ||
                                    (q.remainder == toNext && (v & 1) != 0));
    if (v == 0) {
      v = Half;
      ++exponent;
    }
  }
  // V lies between 10^17 and 10^19, so its integer part has exponent + 1
  // bits (57 to 64) and the fraction 63 - exponent (0 to 7); N is V rounded
  // to an integer, to nearest with ties to even.
  if (exponent < 56 || exponent > 63) return false;
  const int drop = 63 - exponent;
  std::uint64_t n = v;
  if (drop > 0) {
    n = v >> drop;
    if (wide::roundsUpToEven(n, v << (64 - drop))) ++n;
  }
  // Step 4 in integers: N / 10 rounded to nearest, ties to even. The
  // general path divides in extended arithmetic, rounding the quotient to 64
  // bits first; the quotient lies below 2^61, so at least three bits of its
  // fraction r / 10 (r the remainder) are kept, and rounding them cannot
  // move a fraction of 0.4 or 0.6 across the half: the second rounding
  // gives what one rounding gives.
  if (n >= EighteenDigitBound) {
    const std::uint64_t remainder = n % 10;
    n /= 10;
    if (remainder > 5 || (remainder == 5 && (n & 1) != 0)) ++n;
    ++decimalExponent;
  }
  writeEighteenDigits(negative, decimalExponent, n, out);
  return true;
}

// The bits of the single nearest to value / 65536 (ties to even): the
// magnitude keeps its 24 leading bits, rounded on the bits below them.
std::uint32_t fixedPointSingle(std::int32_t value) {
  if (value == 0) return 0;
  const std::uint32_t sign = value < 0 ? 0x80000000u : 0;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // The leading one at bit `top`: the value is magnitude * 2^-16.
  const int top = 63 - wide::countLeadingZeros(magnitude);
  std::int32_t exponent = top - 16;
  std::uint32_t significand;
  if (top <= 23) {
    significand = magnitude << (23 - top);
  } else {
    const int drop = top - 23;
    significand = magnitude >> drop;
    const std::uint32_t below = magnitude & ((1u << drop) - 1);
    const std::uint32_t half = 1u << (drop - 1);
    significand += static_cast<std::uint32_t>(below > half ||
                                              (below == half && (significand & 1) != 0));
    if (significand == 0x1000000u) {
      significand = 0x800000u;
      ++exponent;
    }
  }
  return sign | (static_cast<std::uint32_t>(exponent + 127) << 23) | (significand & 0x7FFFFFu);
}

// A single's sign, and its magnitude as significand * 2^(exponent - 23):
// the 24-bit significand has its integer bit set for a normal single and
// is 0 for a zero. False for an infinity or a NaN.
struct UnpackedSingle {
  bool negative;
  std::int32_t exponent;
  std::uint32_t significand;
};

bool unpackFinite(std::uint32_t bits, UnpackedSingle& single) {
  const std::uint32_t field = (bits >> 23) & 0xFFu;
  if (field == 0xFF) return false;
  single.negative = (bits >> 31) != 0;
  single.significand = bits & 0x7FFFFFu;
  if (field == 0) {
    single.exponent = -126;  // a denormal or a zero: no integer bit
  } else {
    single.significand |= 0x800000u;
    single.exponent = static_cast<std::int32_t>(field) - 127;
  }
  return true;
}

// The non-zero magnitude * 2^(exponent - 23), exact in the extended format,
// through the fast path; false when that path does not take it.
bool formatExactFast(bool negative, std::uint64_t magnitude, std::int32_t exponent, char* out) {
  const int shift = wide::countLeadingZeros(magnitude);
  return formatNormalFast(negative, exponent - 23 + (63 - shift), magnitude << shift, out);
}

}  // namespace

void formatSingleTo(std::uint32_t singleBits, char* out) {
  UnpackedSingle single;
  // Infinities, NaNs and zeros are the general path's.
  if (!unpackFinite(singleBits, single) || single.significand == 0 ||
      !formatExactFast(single.negative, single.significand, single.exponent, out)) {
    formatRealFieldTo(widenSingle(singleBits), out);
  }
}

void formatFixedPointTo(std::int32_t value, char* out) {
  formatSingleTo(fixedPointSingle(value), out);
}

void formatScaledTo(std::int16_t value, char* out) {
  // value / 10000 in extended arithmetic is the extended value nearest to
  // the four-decimal number, and it scales back to that number's digits
  // followed by zeros: the field shows the decimal value itself, the digits
  // of |value| followed by zeros, with E = (digits of |value|) - 5.
  if (value == 0) {
    writeFiniteField(false, 0, 0, out);
    return;
  }
  static constexpr std::uint32_t Widen[] = {1000000, 100000, 10000, 1000, 100};
  const auto magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
  const int digits = 1 + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000) +
                     (magnitude >= 10000);
  writeFiniteField(value < 0, digits - 5, magnitude * Widen[digits - 1], out);
}

void formatDifferenceTo(std::uint32_t toBits, std::uint32_t fromBits, char* out) {
  // Two finite singles whose exponents lie at most 38 apart: shifted to the
  // lower exponent, each significand stays below 2^62, so their difference
  // is an exact integer of magnitude below 2^63, and the extended difference
  // is that integer, normalised (an exact zero is +0, as when rounding to
  // nearest). Anything else, and infinities and NaNs, takes the general path.
  constexpr std::int32_t MostApart = 38;
  UnpackedSingle to;
  UnpackedSingle from;
  if (unpackFinite(toBits, to) && unpackFinite(fromBits, from) &&
      (to.significand != 0 || from.significand != 0)) {
    // A zero takes the other's exponent: it adds nothing at any.
    if (to.significand == 0) to.exponent = from.exponent;
    if (from.significand == 0) from.exponent = to.exponent;
    const std::int32_t low = to.exponent < from.exponent ? to.exponent : from.exponent;
    const std::int32_t toShift = to.exponent - low;
    const std::int32_t fromShift = from.exponent - low;
    if (toShift <= MostApart && fromShift <= MostApart) {
      const auto a = static_cast<std::int64_t>(std::uint64_t{to.significand} << toShift);
      const auto b = static_cast<std::int64_t>(std::uint64_t{from.significand} << fromShift);
      const std::int64_t difference = (to.negative ? -a : a) - (from.negative ? -b : b);
      const bool negative = difference < 0;
      const auto magnitude = static_cast<std::uint64_t>(negative ? -difference : difference);
      if (magnitude == 0) {
        writeFiniteField(false, 0, 0, out);
        return;
      }
      if (formatExactFast(negative, magnitude, low, out)) return;
    }
  }
  formatRealFieldTo(subtract(widenSingle(toBits), widenSingle(fromBits)), out);
}

}  // namespace figconv
