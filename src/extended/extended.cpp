// 80-bit extended arithmetic in integer arithmetic.
//
// Every operation follows the same plan: unpack the operands into sign,
// unbiased exponent and a normalised 64-bit significand; settle the special
// operands (unsupported encodings, NaNs, infinities, zeros); do the exact
// integer arithmetic on the significands, keeping what falls below the
// 64th bit in a second 64-bit word; and hand the result to roundAndPack,
// the one routine that rounds (to nearest, ties to even) and encodes, for
// the extended format and for the single format alike.
//
// The special cases reproduce the hardware unit with every exception masked:
//  - an invalid operation gives the default NaN (sign set, exponent all
//    ones, significand 0xC000000000000000);
//  - unsupported encodings (a non-zero exponent field with the integer bit
//    clear: unnormals, pseudo-infinities, pseudo-NaNs) are invalid operands,
//    even next to a NaN;
//  - NaN operands propagate quietened (quiet bit, significand bit 62, set).
//    Of two NaNs a quiet one beats a signalling one; between two of the same
//    kind the larger significand wins, and on equal significands the one
//    with the sign bit clear;
//  - division of a non-zero finite value by zero gives a signed infinity,
//    overflow gives a signed infinity;
//  - results below the normal range are denormalised and rounded once, so
//    a tiny result is the correctly rounded denormal (or zero);
//  - denormal operands (exponent field 0) take part with their exact value;
//    a pseudo-denormal (exponent field 0 and integer bit set) has the same
//    value as with exponent field 1.
#include "extended/extended.hpp"

#include "extended/wide_integer.hpp"

namespace figconv {
namespace {

constexpr std::uint16_t SignBit = 0x8000;
constexpr std::uint16_t ExponentMask = 0x7FFF;
constexpr std::int32_t ExtendedBias = 16383;
constexpr std::uint64_t IntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t QuietBit = std::uint64_t{1} << 62;
constexpr std::uint64_t Half = std::uint64_t{1} << 63;
constexpr std::uint64_t IntegerIndefinite = std::uint64_t{1} << 63;

constexpr Extended DefaultNaN = Extended::fromBits(0xFFFF, 0xC000000000000000u);
constexpr std::uint32_t SingleDefaultNaN = 0xFFC00000u;

enum class Kind { Zero, Finite, Infinity, QuietNaN, SignallingNaN, Unsupported };

// An operand taken apart. For Finite, value = significand * 2^(exponent - 63)
// with bit 63 of significand set.
struct Unpacked {
  Kind kind = Kind::Zero;
  bool negative = false;
  std::int32_t exponent = 0;
  std::uint64_t significand = 0;
};

inline Unpacked unpack(Extended x) {
  Unpacked u;
  u.negative = (x.signAndExponent & SignBit) != 0;
  const std::int32_t field = x.signAndExponent & ExponentMask;
  const std::uint64_t sig = x.significand;
  // The common case first: a normal value (field 1 to 32766, integer bit set).
  if (field != 0 && field != ExponentMask && (sig & IntegerBit) != 0) {
    u.kind = Kind::Finite;
    u.exponent = field - ExtendedBias;
    u.significand = sig;
    return u;
  }
  if (field == ExponentMask) {
    if ((sig & IntegerBit) == 0) {
      u.kind = Kind::Unsupported;
    } else if (sig == IntegerBit) {
      u.kind = Kind::Infinity;
    } else {
      u.kind = (sig & QuietBit) != 0 ? Kind::QuietNaN : Kind::SignallingNaN;
    }
    return u;
  }
  if (field == 0) {
    if (sig == 0) {
      u.kind = Kind::Zero;
      return u;
    }
    // Denormal or pseudo-denormal: both are scaled as exponent field 1.
    const int shift = wide::countLeadingZeros(sig);
    u.kind = Kind::Finite;
    u.exponent = 1 - ExtendedBias - shift;
    u.significand = sig << shift;
    return u;
  }
  u.kind = Kind::Unsupported;  // an unnormal: integer bit clear
  return u;
}

bool isNaN(const Unpacked& u) { return u.kind == Kind::QuietNaN || u.kind == Kind::SignallingNaN; }

// ---------------------------------------------------------------------------
// Rounding and packing

// A binary format with an explicit or implicit integer bit: `precision`
// significand bits, the exponent bias, the exponent of the smallest normal
// value and the exponent field of infinities.
struct TargetFormat {
  int precision;
  std::int32_t bias;
  std::int32_t minExponent;
  std::uint32_t infinityField;
};

constexpr TargetFormat ExtendedFormat{64, 16383, -16382, 0x7FFF};
constexpr TargetFormat SingleFormat{24, 127, -126, 0xFF};

// A rounded result: the exponent field, and the significand right-aligned
// in `precision` bits with its integer bit (bit precision - 1) explicit.
// Field 0 is a denormal or zero; the infinity field is an infinity.
struct Packed {
  bool negative;
  std::uint32_t field;
  std::uint64_t significand;
};

// Rounds (significand + extra / 2^64) * 2^(exponent - 63), bit 63 of
// significand set, to the format, to nearest with ties to even. `extra`
// need only be exact in its top bit; any non-zero lower bits just mean
// "more than nothing below the half".
inline Packed roundAndPack(const TargetFormat& format, bool negative, std::int32_t exponent,
                           std::uint64_t significand, std::uint64_t extra) {
  const std::uint64_t topBit = std::uint64_t{1} << (format.precision - 1);

  // How many low bits of the significand fall below the last kept one:
  // the bits beyond the precision, and for a tiny result also the bits lost
  // by denormalising it to the smallest normal exponent.
  std::int32_t drop = 64 - format.precision;
  if (exponent < format.minExponent) drop += format.minExponent - exponent;

  std::uint64_t kept = 0;
  std::uint64_t below = 0;
  const std::uint64_t sticky = extra != 0 ? 1 : 0;
  if (drop == 0) {
    kept = significand;
    below = extra;
  } else if (drop < 64) {
    kept = significand >> drop;
    below = (significand << (64 - drop)) | sticky;
  } else if (drop == 64) {
    below = significand | sticky;
  } else {
    below = 1;  // far below the half, but not zero
  }

  const bool up = wide::roundsUpToEven(kept, below);
  if (up) ++kept;

  Packed result{negative, 0, kept};
  if (exponent >= format.minExponent) {
    std::int32_t e = exponent;
    // A carry out of the top bit (for 64 bits the word wraps to 0, which is
    // also what topBit << 1 gives).
    if (up && kept == (topBit << 1)) {
      result.significand = topBit;
      ++e;
    }
    const std::int32_t field = e + format.bias;
    if (field >= static_cast<std::int32_t>(format.infinityField)) {
      result.field = format.infinityField;
      result.significand = topBit;
    } else {
      result.field = static_cast<std::uint32_t>(field);
    }
  } else {
    // A denormal; rounding up into the top bit makes it the smallest normal.
    result.field = (kept & topBit) != 0 ? 1u : 0u;
  }
  return result;
}

Extended packExtended(const Packed& p) {
  const std::uint16_t sign = p.negative ? SignBit : 0;
  return Extended::fromBits(static_cast<std::uint16_t>(sign | p.field), p.significand);
}

std::uint32_t packSingle(const Packed& p) {
  const std::uint32_t sign = p.negative ? 0x80000000u : 0u;
  return sign | (p.field << 23) | static_cast<std::uint32_t>(p.significand & 0x7FFFFFu);
}

inline Extended roundToExtended(bool negative, std::int32_t exponent, std::uint64_t significand,
                                std::uint64_t extra) {
  return packExtended(roundAndPack(ExtendedFormat, negative, exponent, significand, extra));
}

Extended zero(bool negative) { return Extended::fromBits(negative ? SignBit : 0, 0); }

Extended infinity(bool negative) {
  return Extended::fromBits(static_cast<std::uint16_t>((negative ? SignBit : 0) | ExponentMask),
                            IntegerBit);
}

Extended quieten(Extended nan) {
  nan.significand |= QuietBit;
  return nan;
}

// The NaN result of a two-operand operation with at least one NaN operand.
Extended propagateNaN(Extended a, const Unpacked& ua, Extended b, const Unpacked& ub) {
  if (isNaN(ua) && isNaN(ub)) {
    if (ua.kind != ub.kind) return quieten(ua.kind == Kind::QuietNaN ? a : b);
    if (a.significand != b.significand) return quieten(a.significand > b.significand ? a : b);
    return quieten(ua.negative ? b : a);
  }
  return quieten(isNaN(ua) ? a : b);
}

// Settles unsupported and NaN operands; returns true with the result in
// `result` when one of them is present.
bool settleNonNumbers(Extended a, const Unpacked& ua, Extended b, const Unpacked& ub,
                      Extended& result) {
  if (ua.kind == Kind::Unsupported || ub.kind == Kind::Unsupported) {
    result = DefaultNaN;
    return true;
  }
  if (isNaN(ua) || isNaN(ub)) {
    result = propagateNaN(a, ua, b, ub);
    return true;
  }
  return false;
}

// The bits of value >> count for a 64-bit value placed at the top of a
// 128-bit word, with everything shifted out of the 128 bits kept as a
// non-zero lowest bit ("jamming"). `value` is non-zero.
wide::U128 shiftRightJam(std::uint64_t value, std::int32_t count) {
  wide::U128 r;
  if (count == 0) {
    r.high = value;
  } else if (count < 64) {
    r.high = value >> count;
    r.low = value << (64 - count);
  } else if (count == 64) {
    r.low = value;
  } else if (count < 128) {
    r.low = (value >> (count - 64)) | ((value << (128 - count)) != 0 ? 1 : 0);
  } else {
    r.low = 1;
  }
  return r;
}

// |a| + |b| with the given sign; both finite and non-zero.
Extended addMagnitudes(bool negative, Unpacked a, Unpacked b) {
  if (a.exponent < b.exponent) {
    const Unpacked t = a;
    a = b;
    b = t;
  }
  const wide::U128 aligned = shiftRightJam(b.significand, a.exponent - b.exponent);
  std::uint64_t high = a.significand + aligned.high;
  std::uint64_t low = aligned.low;
  std::int32_t exponent = a.exponent;
  if (high < a.significand) {  // carry out of bit 63
    low = (low >> 1) | (high << 63) | (low & 1);
    high = (high >> 1) | IntegerBit;
    ++exponent;
  }
  return roundToExtended(negative, exponent, high, low);
}

// |a| - |b| carrying a's sign, or the other way round when |b| is larger;
// both finite and non-zero.
Extended subtractMagnitudes(Unpacked a, Unpacked b) {
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)) {
    const Unpacked t = a;
    a = b;
    b = t;
  } else if (a.exponent == b.exponent && a.significand == b.significand) {
    return zero(false);  // an exact zero difference is +0 when rounding to nearest
  }
  // With an exponent difference above 64 only jammed bits reach below the
  // 128-bit word, and the difference then needs at most one bit of
  // normalisation, so the jammed bit cannot reach the rounding position.
  const wide::U128 aligned = shiftRightJam(b.significand, a.exponent - b.exponent);
  std::uint64_t low = 0 - aligned.low;
  std::uint64_t high = a.significand - aligned.high - (aligned.low != 0 ? 1 : 0);
  std::int32_t exponent = a.exponent;

  int shift = 0;
  if (high == 0) {
    high = low;
    low = 0;
    shift = 64;
  }
  const int more = wide::countLeadingZeros(high);
  if (more != 0) {
    high = (high << more) | (low >> (64 - more));
    low <<= more;
  }
  shift += more;
  exponent -= shift;
  return roundToExtended(a.negative, exponent, high, low);
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions into the extended format

Extended widenSingle(std::uint32_t singleBits) {
  const bool negative = (singleBits >> 31) != 0;
  const std::int32_t field = static_cast<std::int32_t>((singleBits >> 23) & 0xFFu);
  const std::uint64_t fraction = singleBits & 0x7FFFFFu;
  if (field == 0xFF) {
    if (fraction == 0) return infinity(negative);
    // The fraction goes to the top of the significand, below the integer
    // bit; a signalling NaN comes out quiet.
    const std::uint16_t se = static_cast<std::uint16_t>((negative ? SignBit : 0) | ExponentMask);
    return Extended::fromBits(se, IntegerBit | QuietBit | (fraction << 40));
  }
  if (field == 0) {
    if (fraction == 0) return zero(negative);
    // A single denormal: fraction * 2^-149, a normal extended value.
    const int shift = wide::countLeadingZeros(fraction);
    return roundToExtended(negative, -86 - shift, fraction << shift, 0);
  }
  return roundToExtended(negative, field - 127, (fraction | 0x800000u) << 40, 0);
}

Extended fromUint64(std::uint64_t value) {
  if (value == 0) return zero(false);
  const int shift = wide::countLeadingZeros(value);
  return roundToExtended(false, 63 - shift, value << shift, 0);
}

Extended fromInt32(std::int32_t value) {
  if (value == 0) return zero(false);
  const bool negative = value < 0;
  // The magnitude in unsigned arithmetic, so that -2^31 needs no special case.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
               : static_cast<std::uint64_t>(value);
  const int shift = wide::countLeadingZeros(magnitude);
  return roundToExtended(negative, 63 - shift, magnitude << shift, 0);
}

// ---------------------------------------------------------------------------
// Arithmetic

Extended multiply(Extended a, Extended b) {
  const Unpacked ua = unpack(a);
  const Unpacked ub = unpack(b);
  const bool negative = ua.negative != ub.negative;
  if (ua.kind != Kind::Finite || ub.kind != Kind::Finite) {
    Extended special;
    if (settleNonNumbers(a, ua, b, ub, special)) return special;
    if (ua.kind == Kind::Infinity || ub.kind == Kind::Infinity) {
      if (ua.kind == Kind::Zero || ub.kind == Kind::Zero) return DefaultNaN;
      return infinity(negative);
    }
    return zero(negative);  // a zero times a finite value or zero
  }

  // Two significands in [2^63, 2^64) give a product in [2^126, 2^128).
  wide::U128 product = wide::multiply(ua.significand, ub.significand);
  std::int32_t exponent = ua.exponent + ub.exponent;
  if ((product.high & IntegerBit) != 0) {
    ++exponent;
  } else {
    product.high = (product.high << 1) | (product.low >> 63);
    product.low <<= 1;
  }
  return roundToExtended(negative, exponent, product.high, product.low);
}

Extended divide(Extended a, Extended b) {
  const Unpacked ua = unpack(a);
  const Unpacked ub = unpack(b);
  const bool negative = ua.negative != ub.negative;
  if (ua.kind != Kind::Finite || ub.kind != Kind::Finite) {
    Extended special;
    if (settleNonNumbers(a, ua, b, ub, special)) return special;
    if (ua.kind == Kind::Infinity) {
      return ub.kind == Kind::Infinity ? DefaultNaN : infinity(negative);
    }
    if (ub.kind == Kind::Infinity) return zero(negative);
    if (ub.kind == Kind::Zero) {
      return ua.kind == Kind::Zero ? DefaultNaN : infinity(negative);
    }
    return zero(negative);  // zero divided by a finite value
  }

  // The quotient of the significands lies in (1/2, 2). Dividing a * 2^64
  // (when a < b) or a * 2^63 (otherwise) gives a 64-bit integer quotient
  // with its top bit set.
  std::int32_t exponent = ua.exponent - ub.exponent;
  wide::QuotientRemainder qr;
  if (ua.significand < ub.significand) {
    qr = wide::divide(ua.significand, 0, ub.significand);
    --exponent;
  } else {
    qr = wide::divide(ua.significand >> 1, ua.significand << 63, ub.significand);
  }
  // What the remainder means for rounding: nothing, less than half, exactly
  // half or more than half of one unit of the quotient.
  const std::uint64_t r = qr.remainder;
  std::uint64_t below = 0;
  if (r != 0) {
    const std::uint64_t rest = ub.significand - r;
    below = r > rest ? (Half | 1) : (r == rest ? Half : 1);
  }
  return roundToExtended(negative, exponent, qr.quotient, below);
}

Extended subtract(Extended a, Extended b) {
  const Unpacked ua = unpack(a);
  Unpacked ub = unpack(b);
  // a - b is a + (-b).
  ub.negative = !ub.negative;
  if (ua.kind != Kind::Finite || ub.kind != Kind::Finite) {
    Extended special;
    if (settleNonNumbers(a, ua, b, ub, special)) return special;
    if (ua.kind == Kind::Infinity) {
      if (ub.kind == Kind::Infinity && ua.negative != ub.negative) return DefaultNaN;
      return infinity(ua.negative);
    }
    if (ub.kind == Kind::Infinity) return infinity(ub.negative);
    if (ua.kind == Kind::Zero && ub.kind == Kind::Zero) {
      return zero(ua.negative && ub.negative);
    }
    // With one zero operand the result is the other operand, re-encoded (a
    // pseudo-denormal comes out in its normal encoding).
    if (ub.kind == Kind::Zero) return roundToExtended(ua.negative, ua.exponent, ua.significand, 0);
    return roundToExtended(ub.negative, ub.exponent, ub.significand, 0);
  }

  if (ua.negative == ub.negative) return addMagnitudes(ua.negative, ua, ub);
  return subtractMagnitudes(ua, ub);
}

// ---------------------------------------------------------------------------
// Conversions out of the extended format

std::uint32_t roundToSingle(Extended value) {
  const Unpacked u = unpack(value);
  const std::uint32_t sign = u.negative ? 0x80000000u : 0u;
  switch (u.kind) {
    case Kind::Unsupported: return SingleDefaultNaN;
    case Kind::QuietNaN:
    case Kind::SignallingNaN:
      // The top of the payload (significand bits 62..40), quietened.
      return sign | 0x7FC00000u | static_cast<std::uint32_t>((value.significand >> 40) & 0x3FFFFFu);
    case Kind::Infinity: return sign | 0x7F800000u;
    case Kind::Zero: return sign;
    case Kind::Finite: break;
  }
  return packSingle(roundAndPack(SingleFormat, u.negative, u.exponent, u.significand, 0));
}

std::uint64_t roundToUint64(Extended value) {
  const Unpacked u = unpack(value);
  if (u.kind == Kind::Zero) return 0;
  if (u.kind != Kind::Finite || u.exponent >= 64) return IntegerIndefinite;
  if (u.exponent < -1) return 0;  // below one half

  // The integer part has exponent + 1 bits; the rest of the significand
  // is the fraction.
  const std::int32_t drop = 63 - u.exponent;  // 0 to 64
  std::uint64_t kept = 0;
  std::uint64_t below = 0;
  if (drop == 64) {
    below = u.significand;
  } else {
    kept = u.significand >> drop;
    below = drop == 0 ? 0 : u.significand << (64 - drop);
  }
  if (wide::roundsUpToEven(kept, below)) ++kept;  // cannot wrap: with drop > 0, kept < 2^63
  if (u.negative && kept != 0) return IntegerIndefinite;
  return kept;
}

}  // namespace figconv
