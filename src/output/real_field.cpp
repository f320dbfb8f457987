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

#include <cassert>
#include <cstddef>
#include <cstring>

#include "extended/wide_integer.hpp"
#include "output/power_table.hpp"

// A function the compiler keeps out of its callers.
#if defined(_MSC_VER)
#define FIGCONV_OUT_OF_LINE __declspec(noinline)
#else
#define FIGCONV_OUT_OF_LINE __attribute__((noinline))
#endif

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

// Texts put together from overlapping 4-byte pieces: the sign column, the
// first digit and "."; three digits and "E" (the first three digits after
// the point are written with it, then the next three over their "E"); the
// exponent's sign and four digits.
struct FieldPieces {
  char prefix[20][4];     // " 0." to " 9.", "-0." to "-9."
  char digits[1000][4];   // "000E" to "999E"
  char exponent[199][8];  // "+0000" to "+0099", "-0001" to "-0099", by exponent + 99
  constexpr FieldPieces() : prefix(), digits(), exponent() {
    for (int i = 0; i < 20; ++i) {
      prefix[i][0] = i < 10 ? ' ' : '-';
      prefix[i][1] = static_cast<char>('0' + i % 10);
      prefix[i][2] = '.';
    }
    for (int i = 0; i < 1000; ++i) {
      digits[i][0] = static_cast<char>('0' + i / 100);
      digits[i][1] = static_cast<char>('0' + i / 10 % 10);
      digits[i][2] = static_cast<char>('0' + i % 10);
      digits[i][3] = 'E';
    }
    for (int i = 0; i < 199; ++i) {
      const int magnitude = i < 99 ? 99 - i : i - 99;
      exponent[i][0] = i < 99 ? '-' : '+';
      exponent[i][1] = '0';
      exponent[i][2] = '0';
      exponent[i][3] = static_cast<char>('0' + magnitude / 10);
      exponent[i][4] = static_cast<char>('0' + magnitude % 10);
    }
  }
};
constexpr FieldPieces Pieces;

// Step 2 for a base-2 exponent e: floor(e * 19728 / 65536).
std::int32_t estimateDecimalExponent(std::int32_t e) { return floorDivide65536(e * 19728); }

// Step 7: sign column, d.dddddd, "E", exponent sign, four digits; the seven
// digits (below 10^7) as one number. Step 8: a finite value fills the 15
// columns exactly.
void writeFiniteField(bool negative, std::int32_t decimalExponent, std::uint32_t seven, char* out) {
  const std::uint32_t first = seven / 1000000u;
  const std::uint32_t six = seven - 1000000u * first;
  const std::uint32_t upper = six / 1000u;
  const std::uint32_t exponentMagnitude =
      static_cast<std::uint32_t>(decimalExponent < 0 ? -decimalExponent : decimalExponent);
  std::memcpy(out, Pieces.prefix[(negative ? 10 : 0) + first], 4);
  std::memcpy(out + 3, Pieces.digits[upper], 4);
  std::memcpy(out + 6, Pieces.digits[six - 1000u * upper], 4);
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

// The powers for a below 64 (all that values from about 10^-46 to 10^81
// need: at most three products) built once, by the same products in the
// same order, so they are bit for bit what building them afresh would give.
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

// --- The fields of the entity lines -----------------------------------------
//
// A single, a 16.16 value (rounded to a single) and the difference of two
// singles are all finite magnitudes x * 2^(e - 47), x from 2^47 to 2^48
// (its top bit at bit 47) and e from about -149 to 128, or zeros,
// infinities and NaNs. For such a magnitude the general path estimates the
// decimal exponent E from e, computes N, the 18-digit integer nearest to
// value * 10^(17 - E) (its power of ten and its product each rounded to 64
// bits), divides N by ten when it has 19 digits, and rounds N / 10^11 half
// up to seven digits. N / 10^11 lies within about 10^-11 of the exact
// value * 10^(6 - E).
//
// The fast path below works from a close approximation of the same number
// instead. T = value * 10^-E, or value * 10^(-E - 1) when x shows that the
// magnitude reaches 10^(E + 1) (where N would have 19 digits), comes with
// 32 bits of fraction, the high half of one 64 x 64-bit product with a
// table constant. A half unit of the seventh digit is added; the integer
// part is the first digit, the fraction times 1000 the next three, the
// fraction of that times 1000 the three after them, and the fraction left
// is where the number lies between two seven-digit results. T's error is
// below 2^-31 (the product's last bit, the constant's and the half's
// rounding), which moves that fraction by less than 4.7 * 10^-4. Wherever x
// lies clear of the magnitude 10^(E + 1) and that fraction lies clear of 0
// by more than that, both computations round alike, and the fast path's
// text is the general path's. The values nearer (exact halves among them,
// about 2 in 1000 of all) are left to the general path. The first digit is
// always 1 to 9: the estimate E is never above the magnitude's own decimal
// exponent for any e of the table, so T is at least 1 (and at least 1 after
// the division by ten); and x clear of the magnitude 10^(E + 1), or of the
// end of the binade where that lies beyond it, keeps T below 10 by more
// than the half added to it.

constexpr int FractionBits = 32;
// Half a unit of the seventh digit, 0.5 * 10^-6 * 2^32 = 2147.48, rounded.
constexpr std::uint32_t SeventhDigitHalf = 2147;
// How near the fraction below the sixth digit after the point may come to
// 0 (T to a half) before the general path decides: 2^22 in 2^32, 9.8 *
// 10^-4, twice T's error.
constexpr std::uint32_t RemainderMargin = std::uint32_t{1} << 22;
// How near x may come to the magnitude 10^(E + 1) (or to the end of the
// binade) before the general path decides the number of digits: 2^25 in
// 2^48 is a relative 1.2 * 10^-7, which also keeps T from rounding up to
// 10 (from 9.9999995 on).
constexpr std::uint64_t TenfoldMargin = std::uint64_t{1} << 25;
constexpr int SignificandBits = 48;  // x's

// For each binary exponent e from DigitScaleLow to DigitScaleHigh:
// - near, the x from which on the magnitude lies within TenfoldMargin of
//   10^(E + 1), E the general path's estimate: 10^(E + 1)'s significand
//   (its top 48 bits) less the margin; 0 when every x reaches 10^(E + 1),
//   and 2^48 less the margin when none does, so that the end of the binade
//   is near;
// - the constants of T for 10^-E and for 10^(-E - 1), each a power
//   c * 2^(k - 63) (c with its top bit set) shifted right by 14 - e - k, so
//   that T * 2^32 = high64(x * constant);
// - the last eight columns of the field for E and for E + 1: two columns
//   the digits overwrite, "E", the exponent's sign and four digits.
constexpr std::int32_t DigitScaleLow = -150;
constexpr std::int32_t DigitScaleHigh = 130;

struct DigitScale {
  std::uint64_t near;
  std::uint64_t power[2];
  char exponent[2][8];
};

struct DigitScaleTable {
  DigitScale scale[DigitScaleHigh - DigitScaleLow + 1];
  // Each power as the general path's own scaling makes it: exact up to
  // 10^27, otherwise within a few units of the last of its 64 bits. The
  // estimates of the exponents in the table lie from -46 to 39: the powers
  // from 10^-47 to 10^47 are made once each.
  DigitScaleTable() : scale() {
    constexpr std::int32_t Lowest = -47;
    Extended powers[2 * 47 + 1];
    for (std::int32_t n = Lowest; n <= -Lowest; ++n) {
      powers[n - Lowest] = scaleByPowerOfTen(fromInt32(1), static_cast<std::int16_t>(n));
    }
    const auto exponentOf = [](Extended v) {
      return (v.signAndExponent & ExponentMask) - ExtendedBias;
    };
    for (std::int32_t e = DigitScaleLow; e <= DigitScaleHigh; ++e) {
      const std::int32_t decimalExponent = estimateDecimalExponent(e);
      DigitScale& s = scale[e - DigitScaleLow];
      for (int divided = 0; divided < 2; ++divided) {
        char* text = s.exponent[divided];
        text[0] = '0';
        text[1] = '0';
        text[2] = 'E';
        std::memcpy(text + 3, Pieces.exponent[decimalExponent + divided + 99], 5);
        const Extended& power = powers[-decimalExponent - divided - Lowest];
        // The shifts lie from 11 to 18, which leaves the constant at least
        // 2^45: its truncation moves T by less than 2^-45 of itself.
        const std::int32_t shift = 14 - e - exponentOf(power);
        assert(shift >= 0 && shift <= 18);
        s.power[divided] = power.significand >> shift;
      }
      const Extended& tenfold = powers[decimalExponent + 1 - Lowest];
      const std::int32_t above = exponentOf(tenfold) - e;
      constexpr std::uint64_t Top = std::uint64_t{1} << SignificandBits;
      s.near = above > 0   ? Top - TenfoldMargin
               : above < 0 ? 0
                           : (tenfold.significand >> (64 - SignificandBits)) - TenfoldMargin;
    }
  }
};

// After the power cache, which the scaling uses.
const DigitScaleTable digitScales;

// The field of the finite, non-zero magnitude x * 2^(e - 47), x from 2^47
// to 2^48, by the approximation; false, with nothing written, when the
// general path must decide.
inline bool formatByScale(bool negative, const DigitScale& s, std::uint64_t x, char* out) {
  // From near on x either lies within the margin of 10^(E + 1), where the
  // general path decides, or beyond it, where T is taken with 10^(-E - 1).
  // (Chosen by a branch: a mask in its place was slower, measured, even on
  // values that mislead the prediction.)
  const std::size_t divided = x >= s.near ? 1 : 0;
  const std::uint64_t y = wide::multiply(x, s.power[divided]).high + SeventhDigitHalf;
  // The first digit; the next three; the three after them and the fraction
  // beyond those six.
  const std::uint64_t first = y >> FractionBits;
  const std::uint64_t thousandths = std::uint64_t{static_cast<std::uint32_t>(y)} * 1000u;
  const std::uint64_t millionths = std::uint64_t{static_cast<std::uint32_t>(thousandths)} * 1000u;
  const auto remainder = static_cast<std::uint32_t>(millionths);
  if ((x - s.near < 2 * TenfoldMargin) |
      (static_cast<std::uint32_t>(remainder + RemainderMargin) < 2 * RemainderMargin)) {
    return false;
  }
  // The exponent goes first: its two leading columns are the digits'.
  std::memcpy(out + 7, s.exponent[divided], 8);
  std::memcpy(out, Pieces.prefix[(negative ? 10 : 0) + first], 4);
  std::memcpy(out + 3, Pieces.digits[thousandths >> FractionBits], 4);
  std::memcpy(out + 6, Pieces.digits[millionths >> FractionBits], 4);
  return true;
}

// The table's entry for e. Every caller's e lies in the table: a normal
// single's from -126 to 127, a 16.16 value's from -16 to 16, a
// difference's from -149 to 128.
inline const DigitScale& digitScaleOf(std::int32_t e) {
  assert(e >= DigitScaleLow && e <= DigitScaleHigh);
  return digitScales.scale[e - DigitScaleLow];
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
    significand +=
        static_cast<std::uint32_t>(below > half || (below == half && (significand & 1) != 0));
    if (significand == 0x1000000u) {
      significand = 0x800000u;
      ++exponent;
    }
  }
  return sign | (static_cast<std::uint32_t>(exponent + 127) << 23) | (significand & 0x7FFFFFu);
}

// The general paths, out of line so that the fast paths' callers keep
// nothing across the call.
FIGCONV_OUT_OF_LINE void formatWidenedSingle(std::uint32_t singleBits, char* out) {
  formatRealFieldTo(widenSingle(singleBits), out);
}
FIGCONV_OUT_OF_LINE void formatRoundedFixedPoint(std::int32_t value, char* out) {
  formatRealFieldTo(widenSingle(fixedPointSingle(value)), out);
}
FIGCONV_OUT_OF_LINE void formatExtendedDifference(std::uint32_t toBits, std::uint32_t fromBits,
                                                  char* out) {
  formatRealFieldTo(subtract(widenSingle(toBits), widenSingle(fromBits)), out);
}

}  // namespace

void formatSingleTo(std::uint32_t singleBits, char* out) {
  // A normal single is its 24-bit significand, integer bit set, times
  // 2^(field - 150); zeros, denormals, infinities and NaNs are the general
  // path's.
  const std::uint32_t field = (singleBits >> 23) & 0xFFu;
  if (field - 1 < 0xFE) {
    const std::uint64_t x = std::uint64_t{(singleBits & 0x7FFFFFu) | 0x800000u} << 24;
    // e = field - 127, its entry at field + 23: an unsigned index, which
    // the compiler folds into the entry's address.
    const DigitScale& scale = digitScales.scale[std::size_t{field} + (-127 - DigitScaleLow)];
    if (formatByScale((singleBits >> 31) != 0, scale, x, out)) {
      return;
    }
  }
  formatWidenedSingle(singleBits, out);
}

void formatFixedPointTo(std::int32_t value, char* out) {
  // The magnitude rounded to the single's 24 bits (to nearest, ties to
  // even), its significand times 2^(e - 23): the value is |value| * 2^-16,
  // and its leading one at bit 63 - lead of the 64-bit word.
  if (value != 0) {
    constexpr std::uint64_t Below = (std::uint64_t{1} << 40) - 1;
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                 : static_cast<std::uint64_t>(value);
    const int lead = wide::countLeadingZeros(magnitude);
    const std::uint64_t normal = magnitude << lead;
    const std::uint64_t kept = normal >> 40;
    // Up when what lies below is more than half, or half with kept odd.
    const std::uint64_t significand = kept + (((normal & Below) + (Below >> 1) + (kept & 1)) >> 40);
    const std::uint64_t carried = significand >> 24;  // 2^24: the next binade
    if (formatByScale(negative, digitScaleOf(47 - lead + static_cast<std::int32_t>(carried)),
                      (significand >> carried) << 24, out)) {
      return;
    }
  }
  formatRoundedFixedPoint(value, out);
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
  const int digits =
      1 + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000) + (magnitude >= 10000);
  writeFiniteField(value < 0, digits - 5, magnitude * Widen[digits - 1], out);
}

void formatDifferenceTo(std::uint32_t toBits, std::uint32_t fromBits, char* out) {
  constexpr std::uint32_t Magnitude = 0x7FFFFFFFu;
  constexpr std::uint32_t SignOfSingle = 0x80000000u;
  const std::uint32_t toField = (toBits >> 23) & 0xFFu;
  const std::uint32_t fromField = (fromBits >> 23) & 0xFFu;
  if (toField - 1 < 0xFE && fromField - 1 < 0xFE) {
    // Two normal singles whose exponents lie at most 38 apart: shifted to
    // the lower exponent, each significand stays below 2^62, so their
    // difference is an exact integer of magnitude below 2^63 times
    // 2^(low - 150), and the extended difference is that integer,
    // normalised (an exact zero is +0, as when rounding to nearest).
    constexpr std::uint32_t MostApart = 38;
    const std::uint32_t low = toField < fromField ? toField : fromField;
    const std::uint32_t toShift = toField - low;
    const std::uint32_t fromShift = fromField - low;
    if (toShift <= MostApart && fromShift <= MostApart) {
      const auto a =
          static_cast<std::int64_t>(std::uint64_t{(toBits & 0x7FFFFFu) | 0x800000u} << toShift);
      const auto b =
          static_cast<std::int64_t>(std::uint64_t{(fromBits & 0x7FFFFFu) | 0x800000u} << fromShift);
      const std::int64_t difference =
          ((toBits & SignOfSingle) != 0 ? -a : a) - ((fromBits & SignOfSingle) != 0 ? -b : b);
      if (difference == 0) {
        writeFiniteField(false, 0, 0, out);
        return;
      }
      const bool negative = difference < 0;
      const auto magnitude = static_cast<std::uint64_t>(negative ? -difference : difference);
      const int lead = wide::countLeadingZeros(magnitude);
      // The 16 bits below x's 48 move T by less than 2^-47 of itself.
      if (formatByScale(negative, digitScaleOf(static_cast<std::int32_t>(low) - 87 - lead),
                        (magnitude << lead) >> 16, out)) {
        return;
      }
    }
  } else if ((fromBits & Magnitude) == 0 && toField - 1 < 0xFE) {
    // A normal single less a zero is the single itself; a zero less one is
    // the single negated.
    formatSingleTo(toBits, out);
    return;
  } else if ((toBits & Magnitude) == 0 && fromField - 1 < 0xFE) {
    formatSingleTo(fromBits ^ SignOfSingle, out);
    return;
  }
  formatExtendedDifference(toBits, fromBits, out);
}

}  // namespace figconv
