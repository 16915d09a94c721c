/*
 * Turns class declarations held in strings into indented listings and compares the whole text,
 * without touching any file. Tables of cases feed a source to listingOf, one tab standing for each
 * level below a root; further tests fill the table of 50 names and build a chain 50 deep. The
 * second argument of listingOf selects the form for a terminal, where control bytes become
 * question marks. That form depends on the character locale, so the locale cases set one up first
 * and are skipped when it is not installed.
 */
#include "in_memory.h"
#include "report/hierarchy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct listingCase {
    const char* what;
    std::string source;
    std::string expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the struct. Without it a failure would show the raw bytes of the case.
void PrintTo(const listingCase& c, std::ostream* os) {
    *os << c.what;
}

class Listing : public testing::TestWithParam<listingCase> {};

TEST_P(Listing, WritesTheForest) {
    const listingCase& c = GetParam();
    EXPECT_EQ(listingOf(c.source), c.expected) << c.what;
}

// Only protected stays glued to the base: "protected Shape" becomes the name protectedShape, a
// root apart from Shape. Printing starts at roots, so with A : B and B : A no root exists and C :
// A below them is lost too. Children follow directly after their parent, hence A, B, D, C, F, E
// and not level by level.
INSTANTIATE_TEST_SUITE_P(
    Forests, Listing,
    testing::Values(
        listingCase{"empty table", "", ""},
        listingCase{"worked example",
                    "class Shape {\nclass Circle : public Shape {\nclass Square:private Shape{\n"
                    "class Odd : protected Shape {\n",
                    "Shape\n\tCircle\n\tSquare\nprotectedShape\n\tOdd\n"},
        listingCase{"three generations", "class A {\nclass B : A {\nclass C : B {\n",
                    "A\n\tB\n\t\tC\n"},
        listingCase{"undeclared base is a root", "class D : Base {\n", "Base\n\tD\n"},
        listingCase{"self base is never printed", "class A : A {\nclass B : A {\nclass R {\n",
                    "R\n"},
        listingCase{"cycle is never printed", "class A : B {\nclass B : A {\nclass C : A {\n", ""},
        listingCase{"forward declaration makes a root", "class B : A {\nclass B;\n", "B\nA\n"},
        listingCase{"pre-order with children in table order",
                    "class A {\nclass B : A {\nclass C : A {\nclass D : B {\nclass E {\n"
                    "class F : C {\n",
                    "A\n\tB\n\t\tD\n\tC\n\t\tF\nE\n"},
        listingCase{"child declared before its base", "class B : A {\nclass A {\n", "A\n\tB\n"},
        listingCase{"empty name from typedef class is not listed",
                    "typedef class { } T;\nclass A {\n", "A\n"},
        listingCase{"empty base from a clause that ends at once", "class A :\nclass B : A {\n",
                    "A\n\tB\n"},
        listingCase{"empty name with a base is neither listed nor searched",
                    "class B {\nclass : B {\nclass C : B {\n", "B\n\tC\n"},
        listingCase{"base clause naming nothing makes a root",
                    "class A :\nclass X : {\nclass Y : X {\n", "A\nX\n\tY\n"},
        listingCase{"names are written byte for byte", std::string("class A\x1b[2J : B {\n"),
                    "B\n\tA\x1b[2J\n"},
        listingCase{"tab inside a name", "class A\t: B {\n", "B\n\tA\t\n"}));

TEST(ListingOnATerminal, ControlBytesAreShownAsQuestionMarks) {
    // ESC, BEL, DEL and 0x01 each turn into one question mark, while the tab in the same name is
    // kept.
    std::string source = "class A\x1b]0Ax\x07\x7f\x01\t: B\x1b {\n";
    EXPECT_EQ(listingOf(source, true), "B?\n\tA?]0Ax???\t\n");
    EXPECT_EQ(listingOf(source, false), "B\x1b\n\tA\x1b]0Ax\x07\x7f\x01\t\n");
}

struct shieldCase {
    const char* what;
    const char* locale;
    std::string text;
    // One question mark for each replaced byte, not for each character.
    std::string shown;
};

void PrintTo(const shieldCase& c, std::ostream* os) {
    *os << c.what << " in " << c.locale;
}

class Shielded : public testing::TestWithParam<shieldCase> {};

TEST_P(Shielded, ShowsWhatATerminalCouldTakeForAControlAsQuestionMarks) {
    const shieldCase& c = GetParam();
    characterLocale l(c.locale);
    if (!l.ok()) {
        GTEST_SKIP() << c.locale << " is not installed";
    }
    EXPECT_EQ(shieldedText(c.text, true), c.shown) << c.what;
    // The same text goes through a whole listing as a class name, once shielded and once byte for
    // byte.
    EXPECT_EQ(listingOf("class " + c.text + " {\n", true), c.shown + "\n") << c.what;
    EXPECT_EQ(listingOf("class " + c.text + " {\n", false), c.text + "\n") << c.what;
}

// The literal after \x9b is split because a hex escape would swallow the 7. The same bytes differ
// by locale: \xc3\xa9 is one printable character in C.UTF-8 but two question marks in C. A broken
// sequence costs only its own bytes, so "A\xe2\x82x" keeps its x.
INSTANTIATE_TEST_SUITE_P(
    Locales, Shielded,
    testing::Values(
        shieldCase{"8-bit CSI", "C.UTF-8",
                   "Z\x9b"
                   "7m",
                   "Z?7m"},
        shieldCase{"8-bit CSI", "C",
                   "Z\x9b"
                   "7m",
                   "Z?7m"},
        shieldCase{"C1 control as UTF-8", "C.UTF-8", "\xc2\x9b?25l", "???25l"},
        shieldCase{"C1 control as UTF-8", "C", "\xc2\x9b?25l", "???25l"},
        shieldCase{"printable UTF-8", "C.UTF-8", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        shieldCase{"printable UTF-8", "C", "\xc3\xa9t\xc3\xa9", "??t??"},
        shieldCase{"four-byte character", "C.UTF-8", "A\xf0\x9f\x98\x80", "A\xf0\x9f\x98\x80"},
        shieldCase{"truncated sequence", "C.UTF-8", "A\xe2\x82", "A??"},
        shieldCase{"truncated sequence then ASCII", "C.UTF-8", "A\xe2\x82x", "A??x"},
        shieldCase{"stray continuation byte", "C.UTF-8", "\x80x", "?x"},
        shieldCase{"overlong form", "C.UTF-8", "\xc0\xafx", "??x"},
        shieldCase{"UTF-16 surrogate", "C.UTF-8", "\xed\xa0\x80x", "???x"},
        shieldCase{"Latin-1 byte", "C.UTF-8", "caf\xe9", "caf?"},
        shieldCase{"delete and escape", "C.UTF-8", "a\x7f\x1b", "a??"},
        shieldCase{"tab", "C.UTF-8", "a\tb", "a\tb"}));

TEST(ListingOnATerminal, LongNameIsShownWholeWithCharactersAcrossItsPieces) {
    characterLocale l("C.UTF-8");
    if (!l.ok()) {
        GTEST_SKIP() << "C.UTF-8 is not installed";
    }
    // Pieces of 1, 2, 2 and 3 bytes, so that characters fall across every kind of boundary.
    std::string name, shown;
    // Each round adds 8 bytes, 320,000 in all.
    for (int i = 0; i < 40000; ++i) {
        name += "a\xc3\xa9\xc2\x9b\xe2\x82\xac";
        shown += "a\xc3\xa9??\xe2\x82\xac";
    }
    // A plain comparison, so that a failure does not print both long strings.
    EXPECT_TRUE(listingOf("class " + name + " {\n", true) == shown + "\n");
}

TEST(ListingOfAFullTable, FiftyLinesAtMost) {
    std::string source;
    // K0 to K49 fill the table, so K50 to K59 are dropped.
    for (int i = 0; i < 60; ++i) {
        source += "class K" + std::to_string(i) + ";\n";
    }
    std::string text = listingOf(source);
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        expected += "K" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(text, expected);
}

TEST(ListingOfAFullTable, ClassWhoseBaseWasLeftOutIsNotListed) {
    std::string source;
    for (int i = 0; i < 50; ++i) {
        source += "class K" + std::to_string(i) + ";\n";
    }
    // K3 is already in the full table, but Missing no longer fits, so K3 loses its place as a root
    // and has no parent to appear under.
    source += "class K3 : Missing {\n";
    std::string text = listingOf(source);
    // The newline in the pattern keeps K30 to K39 from matching.
    EXPECT_EQ(text.find("K3\n"), std::string::npos);
    EXPECT_NE(text.find("K4\n"), std::string::npos);
}

TEST(ListingOfADeepChain, FortyNineTabsAtTheBottom) {
    std::string source = "class L0 {\n";
    // L0 to L49 are exactly 50 names, so the chain just fits and L49 gets 49 tabs.
    for (int i = 1; i < 50; ++i) {
        source += "class L" + std::to_string(i) + " : L" + std::to_string(i - 1) + " {\n";
    }
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        expected += std::string(i, '\t') + "L" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(listingOf(source), expected);
}

} // namespace
