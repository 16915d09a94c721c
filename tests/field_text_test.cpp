#include "extract/field_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text of `size` bytes that differs from place to place, so that a piece lost, doubled or out
// of order shows.
std::string sample(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    return text;
}

class FieldText : public testing::TestWithParam<std::size_t> {};

TEST_P(FieldText, GivesBackWhatWasAppendedByCharactersAndByRuns) {
    const std::string text = sample(GetParam());
    fieldText byCharacters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        byCharacters.append(std::string_view(text).substr(i, 1));
    }
    EXPECT_TRUE(byCharacters.text() == text);
    fieldText byRuns;
    // Runs of uneven lengths, so that they end on every side of the limits.
    for (std::size_t i = 0, run = 1; i < text.size(); i += run, run = run * 3 % 100003 + 1) {
        byRuns.append(std::string_view(text).substr(i, run));
    }
    EXPECT_TRUE(byRuns.text() == text);
    EXPECT_TRUE(byRuns.text() == text) << "asked twice";
    byRuns.clear();
    EXPECT_EQ(byRuns.text(), "");
    byRuns.append("again");
    EXPECT_EQ(byRuns.text(), "again") << "usable after a clear";
}

constexpr std::size_t limit = fieldText::headLimit;
constexpr std::size_t piece = fieldText::pieceSize;

INSTANTIATE_TEST_SUITE_P(Sizes, FieldText,
                         testing::Values(0, 1, limit - 1, limit, limit + 1, limit + piece - 1,
                                         limit + piece, limit + piece + 1, limit + 3 * piece + 17));

} // namespace
