#pragma once

// Names as the Windows file system holds them, in UTF-16 code units, and as the walk sees them,
// in bytes: UTF-8, with a lone surrogate kept as the three bytes of its code unit (WTF-8), so
// that every name comes back to exactly the units it was made from.

#include <string>
#include <string_view>

// The first and the second unit of a character that UTF-16 writes in two.
inline bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::string bytesFromUnits(std::u16string_view units);

// False, with `units` unspecified, when `bytes` is not a form that bytesFromUnits makes.
bool unitsFromBytes(std::string_view bytes, std::u16string& units);
