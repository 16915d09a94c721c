// The scanner, the table and the listing on extreme texts delivered by the in-memory layer:
// millions of declarations and names made of NUL bytes.

#include "extract/class_table.h"
#include "in_memory.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

TEST(ExtremeTexts, TenMillionDeclarationsAreScannedToTheEnd) {
    std::string text = "class First {\n";
    text.reserve(5'000'000 * 18 + 64);
    for (int i = 0; i < 5'000'000; ++i) {
        text += "class A:B;class B;";
    }
    text += "class Last : First {\n";
    EXPECT_EQ(listingOf(text), "First\n\tLast\nB\n\tA\n");
    EXPECT_EQ(lastIndex, 3);
}

TEST(ExtremeTexts, NulBytesArePartOfNames) {
    EXPECT_EQ(listingOf("class \0A\0 : public B\0\0 {\n\0\0\0class C : B\0\0;"s),
              "B\0\0\n\t\0A\0\n\tC\n"s);
}

TEST(ExtremeTexts, OnlyNulBytesRecordNothing) {
    EXPECT_EQ(listingOf(std::string(1 << 20, '\0')), "");
    EXPECT_EQ(lastIndex, -1);
}

} // namespace
