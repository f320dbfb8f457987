// The 15-character text form of arbitrary 80-bit values.
//
// The input is taken 10 bytes at a time, each the memory image of one 80-bit
// value (64-bit significand, then sign and exponent, little-endian). Every
// text must have the fixed shape; where the hardware has the 80-bit format,
// every text must also equal the one that the same algorithm gives when
// computed with long double on the x87 unit. The same bytes also go through
// the conversions that bring stored numbers to the text form (a widened
// single, a 16.16 fixed-point value narrowed to single, a 16-bit value over
// 10000, the difference of two singles).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extended/extended.hpp"
#include "output/real_field.hpp"
#include "reference/long_double_real_field.hpp"

namespace {

using figconv::Extended;
using figconv::RealField;

constexpr std::size_t ValueBytes = 10;
constexpr std::uint64_t IntegerBit = std::uint64_t{1} << 63;

[[noreturn]] void violated(const char* what, const char* context, const RealField& text,
                           const std::uint8_t* bytes) {
  std::fprintf(stderr, "figconv fuzz: %s (%s): \"%.15s\" from bytes", what, context, text.data());
  for (std::size_t i = 0; i < ValueBytes; ++i) std::fprintf(stderr, " %02x", bytes[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isRightAligned(const RealField& text, const char* word) {
  const std::size_t length = std::strlen(word);
  for (std::size_t i = 0; i < text.size() - length; ++i) {
    if (text[i] != ' ') return false;
  }
  return std::memcmp(text.data() + text.size() - length, word, length) == 0;
}

bool hasFiniteShape(const RealField& text) {
  if (text[0] != ' ' && text[0] != '-') return false;
  if (!isDigit(text[1]) || text[2] != '.' || text[9] != 'E') return false;
  for (std::size_t i = 3; i <= 8; ++i) {
    if (!isDigit(text[i])) return false;
  }
  if (text[10] != '+' && text[10] != '-') return false;
  for (std::size_t i = 11; i <= 14; ++i) {
    if (!isDigit(text[i])) return false;
  }
  return true;
}

int printedExponent(const RealField& text) {
  const int magnitude =
      (text[11] - '0') * 1000 + (text[12] - '0') * 100 + (text[13] - '0') * 10 + (text[14] - '0');
  return text[10] == '-' ? -magnitude : magnitude;
}

// The shape every text has, and what the encoding alone decides.
void checkShape(Extended value, const RealField& text, const char* context,
                const std::uint8_t* bytes) {
  const bool negative = (value.signAndExponent & 0x8000) != 0;
  const int field = value.signAndExponent & 0x7FFF;
  if (field == 0x7FFF) {
    const bool infinite = (value.significand >> 48) == 0x8000;
    const char* word = infinite ? (negative ? "-INF" : "INF") : "NAN";
    if (!isRightAligned(text, word)) violated("infinity or NaN text", context, text, bytes);
    return;
  }
  if (!hasFiniteShape(text)) violated("shape of a finite text", context, text, bytes);
  if ((text[0] == '-') != negative) violated("sign column", context, text, bytes);
  if (field == 0) {
    if (std::memcmp(text.data() + 1, "0.000000E+0000", 14) != 0) {
      violated("zero or denormal text", context, text, bytes);
    }
    return;
  }
  const int exponent = field - 16383;
  if ((value.significand & IntegerBit) != 0 && exponent >= -680) {
    // Normal values in this range have a first digit that is not 0, and a
    // decimal exponent of floor(log10 |value|) or one more after rounding.
    if (text[1] == '0') violated("leading zero digit", context, text, bytes);
    const double estimate = exponent * 0.30102999566398120;
    const int printed = printedExponent(text);
    if (printed < estimate - 2 || printed > estimate + 2)
      violated("decimal exponent", context, text, bytes);
  }
}

#ifdef FIGCONV_HAVE_X87_LONG_DOUBLE
void compare(const RealField& software, const std::array<char, 15>& hardware, const char* context,
             const std::uint8_t* bytes) {
  if (std::memcmp(software.data(), hardware.data(), software.size()) != 0) {
    std::fprintf(stderr, "figconv fuzz: long double version gives \"%.15s\"\n", hardware.data());
    violated("differs from the long double version", context, software, bytes);
  }
}

long double singleToLongDouble(std::uint32_t bits) {
  float single;
  std::memcpy(&single, &bits, sizeof single);
  volatile float loaded = single;
  return loaded;
}
#endif

std::uint64_t littleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

void checkValue(const std::uint8_t* bytes) {
  const std::uint64_t significand = littleEndian(bytes, 8);
  const auto signAndExponent = static_cast<std::uint16_t>(littleEndian(bytes + 8, 2));
  const auto firstSingle = static_cast<std::uint32_t>(littleEndian(bytes, 4));
  const auto secondSingle = static_cast<std::uint32_t>(littleEndian(bytes + 4, 4));
  const auto fixed = static_cast<std::int32_t>(firstSingle);
  const auto scaled = static_cast<std::int16_t>(signAndExponent);

  const Extended value = Extended::fromBits(signAndExponent, significand);
  const RealField text = figconv::formatRealField(value);
  checkShape(value, text, "80-bit value", bytes);

  const Extended widened = figconv::widenSingle(firstSingle);
  const RealField widenedText = figconv::formatRealField(widened);
  checkShape(widened, widenedText, "widened single", bytes);

  const Extended fixedValue = figconv::widenSingle(figconv::roundToSingle(
      figconv::divide(figconv::fromInt32(fixed), figconv::fromInt32(65536))));
  const RealField fixedText = figconv::formatRealField(fixedValue);
  checkShape(fixedValue, fixedText, "fixed-point value", bytes);

  const Extended scaledValue =
      figconv::divide(figconv::fromInt32(scaled), figconv::fromInt32(10000));
  const RealField scaledText = figconv::formatRealField(scaledValue);
  checkShape(scaledValue, scaledText, "scaled value", bytes);

  const Extended difference =
      figconv::subtract(figconv::widenSingle(secondSingle), figconv::widenSingle(firstSingle));
  const RealField differenceText = figconv::formatRealField(difference);
  checkShape(difference, differenceText, "difference of singles", bytes);

#ifdef FIGCONV_HAVE_X87_LONG_DOUBLE
  namespace ref = figconv::reference;
  ref::ExtendedPrecisionScope precision;
  const int field = signAndExponent & 0x7FFF;
  const bool unnormal = field != 0 && field != 0x7FFF && (significand & IntegerBit) == 0;
  if (!unnormal) {
    // Unnormals come from no arithmetic and have no settled text.
    compare(text, ref::formatRealField(ref::fromBits(signAndExponent, significand)), "80-bit value",
            bytes);
  }
  compare(widenedText, ref::formatRealField(singleToLongDouble(firstSingle)), "widened single",
          bytes);
  volatile std::int32_t loadedFixed = fixed;
  volatile float narrowed = static_cast<float>(static_cast<long double>(loadedFixed) / 65536.0L);
  compare(fixedText, ref::formatRealField(narrowed), "fixed-point value", bytes);
  volatile std::int32_t loadedScaled = scaled;
  compare(scaledText, ref::formatRealField(static_cast<long double>(loadedScaled) / 10000.0L),
          "scaled value", bytes);
  compare(differenceText,
          ref::formatRealField(singleToLongDouble(secondSingle) - singleToLongDouble(firstSingle)),
          "difference of singles", bytes);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A last piece of fewer than 10 bytes is filled up with zero bytes.
  std::size_t at = 0;
  do {
    std::uint8_t bytes[ValueBytes] = {};
    if (at < size) std::memcpy(bytes, data + at, std::min(ValueBytes, size - at));
    checkValue(bytes);
    at += ValueBytes;
  } while (at < size);
  return 0;
}
