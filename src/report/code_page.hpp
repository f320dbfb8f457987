// Names as text for people and for JSON: whether a name's bytes are UTF-8,
// the UTF-8 text of a name written in code page 932 (Shift-JIS, as the old
// Japanese systems wrote names), and the UTF-8 text of any bytes with what
// does not decode replaced. The code page's table is built in (no iconv:
// the static and Windows builds have none).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace figreport {

// Whether the bytes are well-formed UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes);

// The UTF-8 text of bytes in code page 932: ASCII, the half-width katakana
// 0xA1 to 0xDF, and the double-byte characters of lead bytes 0x81 to 0x9F
// and 0xE0 to 0xFC. Nothing when a byte or a pair is no character there
// (0x80, 0xA0, 0xFD to 0xFF, a lead byte at the end, an unassigned pair).
std::optional<std::string> utf8OfCp932(std::string_view bytes);

// The bytes as UTF-8 text: valid sequences as they are, every byte that
// does not begin one replaced by U+FFFD.
std::string utf8WithReplacement(std::string_view bytes);

// The code point as UTF-8 (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& text, char32_t codePoint);

}  // namespace figreport
