#pragma once

// Names as the Windows file system holds them, in UTF-16 code units, and as the walk sees them,
// in bytes: UTF-8, with a lone surrogate kept as the three bytes of its code unit (WTF-8), so
// that every name comes back to exactly the units it was made from.

#include <cstddef>
#include <string>
#include <string_view>

// The first and the second unit of a character that UTF-16 writes in two.
inline bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
// The character that a high and a low surrogate write together.
inline char32_t fromSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// Appends `c` as UTF-16 writes it: one unit, or a high and a low surrogate.
void appendUnits(std::u16string& units, char32_t c);

std::string bytesFromUnits(std::u16string_view units);

// False, with `units` unspecified, when `bytes` is not a form that bytesFromUnits makes.
bool unitsFromBytes(std::string_view bytes, std::u16string& units);

// The length of the character that starts at `at` in strict UTF-8, with its code point in `c`;
// 0 when none starts there: a byte out of place, a form cut short or overlong, a surrogate, or a
// code point past U+10FFFF.
std::size_t utf8Character(std::string_view bytes, std::size_t at, char32_t* c);
// Whether `bytes` is all characters of strict UTF-8.
bool isUtf8(std::string_view bytes);
