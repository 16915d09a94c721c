// The conversion between Windows names in UTF-16 and the bytes the walk sees.

#include "platform/wide_names.h"

namespace {

// A surrogate passed in takes the three-byte branch like its neighbours, which is how a lone one
// survives the round trip. U+20AC, for instance, becomes E2 82 AC.
void appendBytes(std::string& bytes, char32_t c) {
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (c >> 18));
        bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string bytesFromUnits(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Units D83D DE00 join into U+1F600 and come out as the four bytes F0 9F 98 80. A
        // surrogate without its partner is passed on unchanged, also when it is the last unit.
        if (isHighSurrogate(c) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            c = fromSurrogates(c, units[i + 1]);
            ++i;
        }
        appendBytes(bytes, c);
    }
    return bytes;
}

namespace {

// As utf8Character, but with a surrogate taken as the code point it encodes.
std::size_t wtf8Character(std::string_view bytes, std::size_t at, char32_t* c) {
    unsigned char lead = static_cast<unsigned char>(bytes[at]);
    // 80 to BF only continue a character, C0 and C1 could only start overlong forms, and F5
    // upwards would pass U+10FFFF.
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    // `at` must be below the size; the subtraction then cannot wrap.
    if (length == 0 || bytes.size() - at < length) {
        return 0;
    }
    // The shift leaves the lead byte's payload bits: 1F for two bytes, 0F for three, 07 for four.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms and code points past U+10FFFF would not come back as the same bytes.
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF))) {
        return 0;
    }
    *c = point;
    return length;
}

} // namespace

std::size_t utf8Character(std::string_view bytes, std::size_t at, char32_t* c) {
    std::size_t length = wtf8Character(bytes, at, c);
    // The length is tested first because `*c` is not set when decoding fails.
    return length != 0 && !isHighSurrogate(*c) && !isLowSurrogate(*c) ? length : 0;
}

bool isUtf8(std::string_view bytes) {
    char32_t c;
    for (std::size_t i = 0, n; i < bytes.size(); i += n) {
        // `n` is set here before the loop's increment uses it, and a zero returns at once, so the
        // loop always advances.
        if ((n = utf8Character(bytes, i, &c)) == 0) {
            return false;
        }
    }
    return true;
}

void appendUnits(std::u16string& units, char32_t c) {
    if (c < 0x10000) {
        units += static_cast<char16_t>(c);
    } else {
        // For U+1F600 the remainder is F600, which splits into 3D and 200 and gives D83D DE00.
        units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

bool unitsFromBytes(std::string_view bytes, std::u16string& units) {
    units.clear();
    // No character yields more units than it has bytes, so this is enough.
    units.reserve(bytes.size());
    bool afterHigh = false; // the last unit is a lone high surrogate
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        std::size_t length = wtf8Character(bytes, i, &c);
        if (length == 0) {
            return false;
        }
        // A high and a low surrogate side by side are one character, written in four bytes.
        if (afterHigh && isLowSurrogate(c)) {
            // ED A0 BD ED B8 80 is refused, as bytesFromUnits writes that pair as F0 9F 98 80.
            return false;
        }
        afterHigh = isHighSurrogate(c);
        appendUnits(units, c);
        i += length;
    }
    return true;
}
