// The constant powers of ten behind the real-number text form.
//
// - small[n] = 10^n for n = 0..7, exact integers, converted exactly to the
//   extended format where they are used;
// - large[k] = 10^(8 * 2^k) for k = 0..9 (10^8, 10^16, 10^32, ..., 10^4096)
//   as 80-bit extended values rounded to nearest 64-bit significands. 10^8
//   and 10^16 are exact; 10^64 and 10^1024 are rounded down, the other six
//   inexact entries rounded up;
// - comparison = 10^18, exact: the bound below which the scaled magnitude
//   must lie to have 18 decimal digits.
//
// Any power 10^p with |p| <= 8191 is the product of one small power and
// distinct large ones, picked by the bits of |p|.
#pragma once

#include <cstdint>

#include "extended/extended.hpp"

namespace figconv {

struct PowersOfTen {
  std::int32_t small[8];
  Extended large[10];
  Extended comparison;
};

inline constexpr PowersOfTen PowerTable = {
    {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000},
    {
        Extended::fromBits(0x4019, 0xBEBC200000000000u),  // 10^8     exact
        Extended::fromBits(0x4034, 0x8E1BC9BF04000000u),  // 10^16    exact
        Extended::fromBits(0x4069, 0x9DC5ADA82B70B59Eu),  // 10^32    rounded up
        Extended::fromBits(0x40D3, 0xC2781F49FFCFA6D5u),  // 10^64    rounded down
        Extended::fromBits(0x41A8, 0x93BA47C980E98CE0u),  // 10^128   rounded up
        Extended::fromBits(0x4351, 0xAA7EEBFB9DF9DE8Eu),  // 10^256   rounded up
        Extended::fromBits(0x46A3, 0xE319A0AEA60E91C7u),  // 10^512   rounded up
        Extended::fromBits(0x4D48, 0xC976758681750C17u),  // 10^1024  rounded down
        Extended::fromBits(0x5A92, 0x9E8B3B5DC53D5DE5u),  // 10^2048  rounded up
        Extended::fromBits(0x7525, 0xC46052028A20979Bu),  // 10^4096  rounded up
    },
    Extended::fromBits(0x403A, 0xDE0B6B3A76400000u),  // 10^18 exact
};

}  // namespace figconv
