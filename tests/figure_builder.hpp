// Figure files from readable descriptions, for tests, fixtures and samples.
//
// A description is a list of lines, each one piece of the file in file order
// ("#" starts a comment):
//
//   header-a "text"          HeaderBlockA's first bytes (the rest is zero)
//   countline "2,0,0,1,"     HeaderBlockB's first bytes: the count line
//   line   x1= y1= x2= y2= lt= lc= ly= reserved= flagsA= flagsB=
//   circle real1= real2= real3= scaled= fixed1= fixed2= fixed3= lt= lc= ly=
//          reserved1= flags= reserved2=
//   point  x= y= ly= pn= flags= reserved=
//   text   x1= y1= x2= y2= offset= reserved= cn= ly= sub= kind=
//   string "ABC"             a text's string and its terminator byte 0x00
//   bytes "..."              raw bytes
//   truncate 450             cut the file to its first 450 bytes
//
// Fields left out are 0. Reals are decimal numbers, stored as the nearest
// single, or 0x followed by the single's 32 bits; integers are decimal or
// 0x hexadecimal. A text without offset= gets the place of its string in the
// string section (the sum of the lengths plus terminators of the strings
// before it). Quoted texts take the escapes \xNN, \\, \", \r, \n, \t, \0.
// The two header blocks are always written in full (400 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace figtest {

// Throws std::runtime_error naming the line for a description it cannot read.
std::vector<std::uint8_t> buildFigure(std::string_view description);

// The bytes of a quoted text's contents, escapes resolved.
std::string unescape(std::string_view text);

}  // namespace figtest
