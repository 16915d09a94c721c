/*
 * Checks conversions between 16-bit name units and bytes, and a separate strict UTF-8 recognizer,
 * with tables of hand-written cases plus one exhaustive sweep. The two halves treat surrogates
 * differently: bytesFromUnits and unitsFromBytes carry a lone surrogate as three bytes so that a
 * name comes back exactly, while isUtf8 refuses those same bytes. A surrogate pair has a single
 * accepted spelling, the four-byte one, so no two byte strings here stand for one name. The tables
 * feed parameterized suites, and a row's description is what a failing case prints.
 */
#include "platform/wide_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct nameCase {
    const char* what;
    std::u16string units;
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// nameCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const nameCase& c, std::ostream* os) {
    *os << c.what;
}

class NameForms : public testing::TestWithParam<nameCase> {};

TEST_P(NameForms, UnitsGiveTheseBytesAndTheBytesGiveTheUnitsBack) {
    EXPECT_EQ(bytesFromUnits(GetParam().units), GetParam().bytes);
    std::u16string back;
    // An ASSERT, because after a refusal comparing the units would only report the same failure
    // twice.
    ASSERT_TRUE(unitsFromBytes(GetParam().bytes, back));
    EXPECT_EQ(back, GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameForms,
    testing::Values(
        nameCase{"empty", u"", ""}, nameCase{"ASCII", u"SHAPES.H", "SHAPES.H"},
        nameCase{"Latin a with macron", u"\u0101.H", "\xC4\x81.H"},
        nameCase{"Cyrillic", u"\u0444\u0430\u0439\u043B.H", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.H"},
        nameCase{"Greek", u"\u03B1\u03B2.C", "\xCE\xB1\xCE\xB2.C"},
        nameCase{"Japanese", u"\u65E5\u672C\u8A9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        nameCase{"last of the first plane", u"\uFFFF", "\xEF\xBF\xBF"},
        nameCase{"emoji, a surrogate pair", u"\U0001F600.H", "\xF0\x9F\x98\x80.H"},
        nameCase{"first and last past the first plane", u"\U00010000\U0010FFFF",
                 "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        nameCase{"lone high surrogate", std::u16string(1, char16_t(0xD800)) + u".H",
                 "\xED\xA0\x80.H"},
        nameCase{"lone low surrogate", std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"},
        nameCase{"high surrogate at the end", u"a" + std::u16string(1, char16_t(0xDBFF)),
                 "a\xED\xAF\xBF"},
        nameCase{"low before high is two lone ones",
                 std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xED\xB0\x80\xED\xA0\x80"},
        nameCase{"two high surrogates, then a pair",
                 std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
                 "\xED\xA0\x80\xF0\x9F\x98\x80"}),
    [](const testing::TestParamInfo<nameCase>& testInfo) {
        // Test names may hold only letters, digits and underscores, so the index is used in place
        // of the description, which has spaces.
        return "Case" + std::to_string(testInfo.index);
    });

struct badBytes {
    const char* what;
    std::string bytes;
};

void PrintTo(const badBytes& c, std::ostream* os) {
    *os << c.what;
}

class BytesThatNoNameGives : public testing::TestWithParam<badBytes> {};

TEST_P(BytesThatNoNameGives, AreRefused) {
    std::u16string units;
    EXPECT_FALSE(unitsFromBytes(GetParam().bytes, units));
}

// The overlong rows decode to something that has a shorter form: C1 81 is 1 * 64 + 1 = 0x41, the
// letter A. F4 90 80 80 comes to 0x110000, one past the last code point. In the last row ED A0 BD
// and ED B8 80 are D83D and DE00, which together must be written as the four bytes of U+1F600.
INSTANTIATE_TEST_SUITE_P(
    Bytes, BytesThatNoNameGives,
    testing::Values(badBytes{"continuation byte alone", "a\x80"},
                    badBytes{"overlong two bytes", "\xC0\xAF"},
                    badBytes{"overlong two bytes for a letter", "\xC1\x81"},
                    badBytes{"overlong three bytes", "\xE0\x80\xAF"},
                    badBytes{"overlong four bytes", "\xF0\x8F\xBF\xBF"},
                    badBytes{"past U+10FFFF", "\xF4\x90\x80\x80"},
                    badBytes{"lead byte F5", "\xF5\x80\x80\x80"}, badBytes{"byte FF", "\xFF"},
                    badBytes{"cut short", "\xE6\x97"},
                    badBytes{"lead byte where a continuation belongs", "\xE6\xC3\xA5"},
                    badBytes{"a pair written as two lone surrogates", "\xED\xA0\xBD\xED\xB8\x80"}),
    [](const testing::TestParamInfo<badBytes>& testInfo) {
        return "Case" + std::to_string(testInfo.index);
    });

struct utf8Case {
    const char* what;
    std::string bytes;
    bool valid;
};

void PrintTo(const utf8Case& c, std::ostream* os) {
    *os << c.what;
}

class StrictUtf8 : public testing::TestWithParam<utf8Case> {};

TEST_P(StrictUtf8, IsTold) {
    EXPECT_EQ(isUtf8(GetParam().bytes), GetParam().valid);
}

// The limits are tested from both sides: ED 9F BF is U+D7FF and EE 80 80 is U+E000, while ED A0 80
// and ED BF BF, the ends of the range between them, are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrictUtf8,
    testing::Values(utf8Case{"empty", "", true},
                    utf8Case{"ASCII with controls", "A\t\x01\x7F", true},
                    utf8Case{"two bytes", "Caf\xC3\xA9", true},
                    utf8Case{"C1 control, which is a character", "\xC2\x9B", true},
                    utf8Case{"three bytes", "\xE6\x97\xA5", true},
                    utf8Case{"last before the surrogates", "\xED\x9F\xBF", true},
                    utf8Case{"first after the surrogates", "\xEE\x80\x80", true},
                    utf8Case{"four bytes, first and last", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                             true},
                    utf8Case{"a byte of the ANSI code page", "Caf\xE9", false},
                    utf8Case{"continuation byte alone", "a\x80", false},
                    utf8Case{"overlong two bytes", "\xC0\xAF", false},
                    utf8Case{"overlong three bytes", "\xE0\x80\xAF", false},
                    utf8Case{"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
                    utf8Case{"past U+10FFFF", "\xF4\x90\x80\x80", false},
                    utf8Case{"lone high surrogate", "\xED\xA0\x80", false},
                    utf8Case{"lone low surrogate", "\xED\xBF\xBF", false},
                    utf8Case{"a pair written as two surrogates", "\xED\xA0\xBD\xED\xB8\x80", false},
                    utf8Case{"cut short at the end", "ok\xE6\x97", false},
                    utf8Case{"lead byte where a continuation belongs", "\xE6\xC3\xA5", false}),
    [](const testing::TestParamInfo<utf8Case>& testInfo) {
        return "Case" + std::to_string(testInfo.index);
    });

// Shares its suite name with the parameterized tests above; their instantiation prefix, as in
// Texts/StrictUtf8, keeps the two suites apart.
TEST(StrictUtf8, EachCharacterIsTakenWholeWithItsCodePoint) {
    std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
    std::vector<std::pair<std::size_t, char32_t>> expected = {
        {1, U'a'}, {2, U'\u00E9'}, {3, U'\u65E5'}, {4, U'\U0001F600'}};
    std::size_t at = 0;
    for (auto [length, point] : expected) {
        // Cleared for each character, so that a call that leaves it alone cannot pass with the
        // previous code point.
        char32_t c = 0;
        ASSERT_EQ(utf8Character(text, at, &c), length) << "at byte " << at;
        EXPECT_EQ(c, point) << "at byte " << at;
        at += length;
    }
    // The lengths 1, 2, 3 and 4 add up to the 10 bytes of the text, so nothing is left over.
    EXPECT_EQ(at, text.size());
    char32_t c = 0;
    EXPECT_EQ(utf8Character("\xC3", 0, &c), 0u) << "a form cut short at the end of the text";
}

TEST(NameForms, EveryUnitAloneAndBesideAnotherComesBackExactly) {
    // Every code unit, also beside a surrogate of either kind, which is where pairing matters.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        // An ordinary unit, a high and a low surrogate. After D800 a unit from DC00 to DFFF makes
        // a pair and takes the four-byte form; the other combinations stay two separate units.
        for (char16_t before : {char16_t(0x41), char16_t(0xD800), char16_t(0xDC00)}) {
            std::u16string units{before, static_cast<char16_t>(u)};
            std::u16string back;
            // ASSERT stops at the first bad unit instead of reporting up to 196,608 combinations.
            ASSERT_TRUE(unitsFromBytes(bytesFromUnits(units), back))
                << std::hex << static_cast<unsigned>(u);
            ASSERT_EQ(back, units) << std::hex << static_cast<unsigned>(u);
        }
    }
}

} // namespace
