// The real-number text form computed with the hardware's own 80-bit
// `long double` instead of the integer-only Extended operations: the same
// steps, in the same order of roundings, on the x87 unit. Tests hold the
// software version against it, benchmarks time the two side by side.
//
// Available only where long double is the 80-bit extended format with a
// 64-bit significand, laid out little-endian (x86 and x86-64 with g++ or
// clang); FIGCONV_HAVE_X87_LONG_DOUBLE tells whether it is. Values cross
// between bits and long double by copying the 10 significant bytes, so no
// conversion can touch them on the way.
#pragma once

#include <cfloat>

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define FIGCONV_HAVE_X87_LONG_DOUBLE 1

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace figconv::reference {

struct Bits80 {
  std::uint16_t signAndExponent = 0;
  std::uint64_t significand = 0;
};

inline long double fromBits(std::uint16_t signAndExponent, std::uint64_t significand) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signAndExponent, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline Bits80 toBits(long double value) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  Bits80 bits;
  std::memcpy(&bits.significand, bytes, 8);
  std::memcpy(&bits.signAndExponent, bytes + 8, 2);
  return bits;
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define FIGCONV_HAVE_X87_CONTROL_WORD 1
// For its lifetime, puts the x87 unit into the environment of the text
// form: 64-bit significands, round to nearest, all exceptions masked
// (control word 0x037F); the previous control word comes back at the end.
class ExtendedPrecisionScope {
 public:
  ExtendedPrecisionScope() {
    __asm__ __volatile__("fnstcw %0" : "=m"(saved_));
    const std::uint16_t wanted = 0x037F;
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(wanted));
  }
  ~ExtendedPrecisionScope() { __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(saved_)); }
  ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
  ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;

  static std::uint16_t controlWord() {
    std::uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
  }

 private:
  std::uint16_t saved_ = 0;
};
#else
class ExtendedPrecisionScope {};
#endif

// 10^(8 * 2^k), k = 0..9, rounded to nearest by the compiler's own reading
// of the decimal literals.
inline constexpr long double LargePowers[10] = {1e8L,   1e16L,  1e32L,   1e64L,   1e128L,
                                                1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
inline constexpr std::int32_t SmallPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

inline long double scaleByPowerOfTen(long double x, int p) {
  if (p > 4096) {
    x = x * LargePowers[9];
    p -= 4096;
  } else if (p < -4096) {
    x = x / LargePowers[9];
    p += 4096;
  }
  if (p == 0) return x;
  const int a = p < 0 ? -p : p;
  long double power = static_cast<long double>(SmallPowers[a % 8]);
  int k = 0;
  for (int bits = a / 8; bits != 0; bits >>= 1, ++k) {
    if ((bits & 1) != 0) power = power * (k < 10 ? LargePowers[k] : HUGE_VALL);
  }
  return p > 0 ? x * power : x / power;
}

inline std::array<char, 15> formatRealField(long double value) {
  const Bits80 bits = toBits(value);
  const bool negative = (bits.signAndExponent & 0x8000) != 0;
  const int field = bits.signAndExponent & 0x7FFF;

  std::array<char, 15> out;
  out.fill(' ');
  if (field == 0x7FFF) {
    const bool infinite = (bits.significand >> 48) == 0x8000;
    const char* word = infinite ? (negative ? "-INF" : "INF") : "NAN";
    const std::size_t n = std::strlen(word);
    std::memcpy(out.data() + 15 - n, word, n);
    return out;
  }

  int exponent10 = 0;
  std::uint64_t seven = 0;
  if (field != 0) {
    const long double magnitude = fromBits(static_cast<std::uint16_t>(field), bits.significand);
    const std::int32_t product = (field - 16383) * 19728;
    exponent10 = product >= 0 ? product / 65536 : -((-(product + 1)) / 65536) - 1;
    const long double scaled = scaleByPowerOfTen(magnitude, 17 - exponent10);
    std::uint64_t n = static_cast<std::uint64_t>(std::rint(scaled));
    if (n >= 1000000000000000000u) {
      n = static_cast<std::uint64_t>(std::rint(static_cast<long double>(n) / 10.0L));
      ++exponent10;
    }
    // n has at most 18 digits: digits 1 to 7 are n / 10^11, digit 8 the
    // next one.
    seven = n / 100000000000u;
    const std::uint64_t eighth = (n / 10000000000u) % 10;
    if (eighth >= 5 && ++seven == 10000000u) {
      seven = 1000000u;
      ++exponent10;
    }
  }

  out[0] = negative ? '-' : ' ';
  for (int i = 7; i >= 1; --i) {
    out[static_cast<std::size_t>(i == 1 ? 1 : i + 1)] = static_cast<char>('0' + seven % 10);
    seven /= 10;
  }
  out[2] = '.';
  out[9] = 'E';
  out[10] = exponent10 < 0 ? '-' : '+';
  int magnitude10 = exponent10 < 0 ? -exponent10 : exponent10;
  for (std::size_t i = 14; i >= 11; --i) {
    out[i] = static_cast<char>('0' + magnitude10 % 10);
    magnitude10 /= 10;
  }
  return out;
}

}  // namespace figconv::reference

#endif
