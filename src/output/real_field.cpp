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

#include "output/power_table.hpp"

namespace figconv {
namespace {

constexpr std::uint16_t kSignBit = 0x8000;
constexpr std::uint16_t kExponentMask = 0x7FFF;
constexpr std::int32_t kExtendedBias = 16383;

// The integer value of an exact, integral, positive extended constant
// below 2^64.
constexpr std::uint64_t integerValueOf(Extended v) {
  return v.significand >> (63 - ((v.signAndExponent & kExponentMask) - kExtendedBias));
}

// The scaled magnitude has 18 digits when it lies below this bound.
constexpr std::uint64_t kEighteenDigitBound = integerValueOf(kPowerTable.comparison);

// A power of ten beyond the table (10^(8 * 2^k) for k >= 10 exceeds the
// extended range) stands in as an infinity.
constexpr Extended kBeyondTable = Extended::fromBits(0x7FFF, 0x8000000000000000u);

// floor(n / 2^16) for a signed n: an arithmetic shift right by 16 bits,
// written so that it does not depend on how the compiler shifts negative
// numbers.
constexpr std::int32_t floorDivide65536(std::int32_t n) {
  return n >= 0 ? n / 65536 : -((-(n + 1)) / 65536) - 1;
}

// Writes `count` decimal digits of `value`, most significant first, leading
// zeros kept.
void writeDigits(char* out, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

Extended scaleByPowerOfTen(Extended x, std::int16_t power) {
  std::int32_t p = power;

  // Step 1: bring very large powers into the range of the table, so that
  // the extreme magnitudes stay within the extended range.
  if (p > 4096) {
    x = multiply(x, kPowerTable.large[9]);
    p -= 4096;
  } else if (p < -4096) {
    x = divide(x, kPowerTable.large[9]);
    p += 4096;
  }

  // Step 2.
  if (p == 0) return x;

  // Step 3: P = 10^(a mod 8) times T[k] for every set bit k of a div 8,
  // from the least significant bit up, each product rounded.
  const std::int32_t a = p < 0 ? -p : p;
  Extended powerOfTen = fromInt32(kPowerTable.small[a % 8]);
  std::int32_t bits = a / 8;
  for (int k = 0; bits != 0; ++k, bits >>= 1) {
    if ((bits & 1) != 0) {
      powerOfTen = multiply(powerOfTen, k < 10 ? kPowerTable.large[k] : kBeyondTable);
    }
  }

  // Step 4: P is complete before it is applied.
  return p > 0 ? multiply(x, powerOfTen) : divide(x, powerOfTen);
}

RealField formatRealField(Extended value) {
  char text[64];  // the output buffer; at most 15 characters are used
  std::size_t length = 0;
  const auto append = [&](const char* s) {
    while (*s != '\0') text[length++] = *s++;
  };

  const bool negative = (value.signAndExponent & kSignBit) != 0;
  const std::int32_t field = value.signAndExponent & kExponentMask;

  // Step 1: classify by the exponent field.
  if (field == kExponentMask) {
    // Only the top 16 bits of the significand tell an infinity from a NaN.
    if ((value.significand >> 48) == 0x8000) {
      append(negative ? "-INF" : "INF");
    } else {
      append("NAN");  // never signed
    }
  } else {
    std::int32_t decimalExponent = 0;
    std::uint32_t seven = 0;  // the seven significant digits as a number

    if (field != 0) {  // zero and every denormal encoding keep 0 and E = 0
      const Extended magnitude = Extended::fromBits(static_cast<std::uint16_t>(field), value.significand);

      // Step 2: estimate the decimal exponent as floor(e * log10(2)) with
      // log10(2) taken as 19728 / 65536, slightly low.
      const std::int32_t e = field - kExtendedBias;
      decimalExponent = floorDivide65536(e * 19728);

      // Step 3: scale to 18 digits and round to an integer.
      const Extended scaled =
          scaleByPowerOfTen(magnitude, static_cast<std::int16_t>(17 - decimalExponent));
      std::uint64_t n = roundToUint64(scaled);

      // Step 4: an estimate one too low leaves 19 digits; divide by ten in
      // extended arithmetic and round again.
      if (n >= kEighteenDigitBound) {
        n = roundToUint64(divide(fromUint64(n), fromInt32(10)));
        ++decimalExponent;
      }

      // Step 5: the 18-digit string, in two halves of nine digits.
      char digitString[18];
      writeDigits(digitString, static_cast<std::uint32_t>(n / 1000000000u), 9);
      writeDigits(digitString + 9, static_cast<std::uint32_t>(n % 1000000000u), 9);

      // Step 6: keep digits 1 to 7, rounding half up on digit 8 alone.
      for (int i = 0; i < 7; ++i) {
        seven = seven * 10 + static_cast<std::uint32_t>(digitString[i] - '0');
      }
      if (digitString[7] >= '5') {
        ++seven;
        if (seven == 10000000u) {  // 9999999 carried over
          seven = 1000000u;
          ++decimalExponent;
        }
      }
    }

    // Step 7: sign column, d.dddddd, "E", exponent sign, four digits.
    char digits[7];
    writeDigits(digits, seven, 7);
    text[length++] = negative ? '-' : ' ';
    text[length++] = digits[0];
    text[length++] = '.';
    for (int i = 1; i < 7; ++i) text[length++] = digits[i];
    text[length++] = 'E';
    text[length++] = decimalExponent < 0 ? '-' : '+';
    const std::int32_t exponentMagnitude = decimalExponent < 0 ? -decimalExponent : decimalExponent;
    writeDigits(text + length, static_cast<std::uint32_t>(exponentMagnitude), 4);
    length += 4;
  }

  // Step 8: right-align in the 15 columns, blanks in front.
  RealField result;
  const std::size_t padding = result.size() - length;
  for (std::size_t i = 0; i < padding; ++i) result[i] = ' ';
  for (std::size_t i = 0; i < length; ++i) result[padding + i] = text[i];
  return result;
}

}  // namespace figconv
