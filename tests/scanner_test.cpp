/*
 * Feeds declarations, odd inputs and over-full tables to the scanner and checks what it leaves in
 * the class table. A text goes in through scanAsFile, and the result is read back through
 * tableContents or straight from classTable, lastIndex and tableOverflowed. That table is shared
 * and scans add to it, so a test calls reset before its first scan. The suites run over
 * formsThatRun, so that each form of the scan must give the same table.
 */
#include "extract/class_table.h"
#include "extract/scanner.h"
#include "in_memory.h"
#include "scan_forms_in_test.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using entries = tableEntries;

// Gives one scan a table of its own: without the reset, entries of an earlier call would still be
// there. Tests that scan several texts into one table call reset and scanAsFile themselves.
entries scanned(const std::string& text, const scanForm& form = scanFormInUse) {
    reset();
    scanAsFile(text, form);
    return tableContents();
}

// The expected entries pair a class name with its base name, in table order, the base being empty
// where none is recorded. A text with a NUL byte needs an explicit length, as in the NUL case, or
// it would end at that byte.
struct scanCase {
    const char* what;
    std::string text;
    entries expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// scanCase. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const scanCase& c, std::ostream* os) {
    *os << c.what;
}

// Each named case, by every form of the scan that runs here.
class ScannerCase : public testing::TestWithParam<std::tuple<const scanForm*, scanCase>> {};

TEST_P(ScannerCase, RecordsExactlyTheExpectedTable) {
    const auto& [form, c] = GetParam();
    EXPECT_EQ(scanned(c.text, *form), c.expected) << c.what;
}

const std::string tab = "\t";

// Names are expected without their spaces but with their tabs, and a base whose name is new gets
// an entry after its class. One leading public or private goes from the base, with no word
// boundary needed: "public public B" gives "publicB", and "privateB" gives "B". Other words stay,
// so "protected Shape" gives "protectedShape". A line feed right after the colon leaves an empty
// base, which still gets an entry of its own. A later declaration overwrites the base in the entry
// already there.
INSTANTIATE_TEST_SUITE_P(
    Declarations, ScannerCase,
    testing::Combine(
        testing::ValuesIn(formsThatRun()),
        testing::Values(
            scanCase{"worked example",
                     "class Shape {\nclass Circle : public Shape {\nclass Square:private Shape{\n"
                     "class Odd : protected Shape {\n",
                     {{"Shape", ""},
                      {"Circle", "Shape"},
                      {"Square", "Shape"},
                      {"Odd", "protectedShape"},
                      {"protectedShape", ""}}},
            scanCase{"empty file", "", {}}, scanCase{"line comment", "// class A : B\n", {}},
            scanCase{"block comment", "/* class A */", {}}, scanCase{"string", "\"class A {\"", {}},
            scanCase{"doc comment before a declaration", "/** doc **/ class A {", {{"A", ""}}},
            scanCase{"empty block comment then a declaration", "/**/class A;", {{"A", ""}}},
            scanCase{"slash star slash does not close a comment",
                     "/*/ class A; */ class B;",
                     {{"B", ""}}},
            scanCase{"base on the next line", "class A\n: public B {", {{"A", ""}}},
            scanCase{"base clause ends at once", "class A :\npublic B {", {{"A", ""}, {"", ""}}},
            scanCase{"several bases",
                     "class A : public B, public C {",
                     {{"A", "B,publicC"}, {"B,publicC", ""}}},
            scanCase{"several spaces", "class  A  :  public  B  {", {{"A", "B"}, {"B", ""}}},
            scanCase{
                "tab ends up in the name", "class A\t: public B {", {{"A" + tab, "B"}, {"B", ""}}},
            scanCase{"template parameter",
                     "template <class T> class A : public B {",
                     {{"T>classA", "B"}, {"B", ""}}},
            scanCase{"comment inside a name",
                     "class A /* note */ : B {",
                     {{"A/*note*/", "B"}, {"B", ""}}},
            scanCase{"forward declaration clears the base",
                     "class B : public A {\nclass B;",
                     {{"B", ""}, {"A", ""}}},
            scanCase{"keyword inside a word", "myclass X;", {{"X", ""}}},
            scanCase{"subclass", "subclass X;", {{"X", ""}}},
            scanCase{"doubled first letter", "cclass X;", {}},
            scanCase{"upper case keyword", "Class X;", {}},
            scanCase{"tab after the keyword", "class\tX;", {}},
            scanCase{"line feed after the keyword", "class\nX;", {}},
            scanCase{"lone slash inside the keyword", "clas/s A;", {{"A", ""}}},
            scanCase{"lone slash before the space", "class/ A;", {{"A", ""}}},
            scanCase{"comment inside the keyword", "clas/* */s A;", {}},
            scanCase{"file ends after the keyword", "class ", {{"", ""}}},
            scanCase{"file ends inside a name", "class Abc", {{"Abc", ""}}},
            scanCase{
                "file ends inside a base clause", "class A : public Bc", {{"A", "Bc"}, {"Bc", ""}}},
            scanCase{"file ends in a comment after the letters", "class// x ", {}},
            scanCase{"file ends in a string after the letters", "class\" x ", {}},
            scanCase{"file ends in a block comment after the letters", "class/* x ", {}},
            scanCase{"slash at the very end", "class A;/", {{"A", ""}}},
            scanCase{"CR LF behaves like LF",
                     "class A\r\n: B {\r\nclass C : A\r\n",
                     {{"A", ""}, {"C", "A"}}},
            scanCase{"lone CR is dropped", "class A\r: B {", {{"A", "B"}, {"B", ""}}},
            scanCase{"nothing after 0x1A", "class A;\x1a class B;", {{"A", ""}}},
            scanCase{
                "0x1A inside a name ends it without a terminator", "class Ab\x1a;", {{"Ab", ""}}},
            scanCase{"typedef class", "typedef class { int x; } T;", {{"", ""}}},
            scanCase{"self base", "class A : A {", {{"A", "A"}}},
            scanCase{"colon inside a base clause",
                     "class A : public ns::B {",
                     {{"A", "ns::B"}, {"ns::B", ""}}},
            scanCase{"private stripped", "class A : privateB {", {{"A", "B"}, {"B", ""}}},
            scanCase{"public stripped only once",
                     "class A : public public B {",
                     {{"A", "publicB"}, {"publicB", ""}}},
            scanCase{"virtual kept",
                     "class A : virtual public B {",
                     {{"A", "virtualpublicB"}, {"virtualpublicB", ""}}},
            scanCase{"semicolon ends a base clause",
                     "class A : B; class C : D {",
                     {{"A", "B"}, {"B", ""}, {"C", "D"}, {"D", ""}}},
            scanCase{"no escapes in strings", "\"a\\\" class A; \" class B;", {{"A", ""}}},
            scanCase{
                "character constant opens a string", "'\"' class A; '\"' class B;", {{"B", ""}}},
            scanCase{"string right after a slash", "/\"class A;\" class B;", {{"B", ""}}},
            scanCase{"adjacent declarations",
                     "class A;class B:A{class C\nclass D",
                     {{"A", ""}, {"B", "A"}, {"C", ""}, {"D", ""}}},
            scanCase{"class name containing the keyword", "class class A;", {{"classA", ""}}},
            scanCase{"keyword right after a line comment", "// x\nclass A;", {{"A", ""}}},
            scanCase{"enum class and friend class",
                     "enum class E : int { };\nfriend class F;",
                     {{"E", "int"}, {"int", ""}, {"F", ""}}},
            scanCase{"0xFF byte is part of a name", "class A\xff;", {{"A\xff", ""}}},
            scanCase{"NUL byte is part of a name",
                     std::string("class A\0B;", 10),
                     {{std::string("A\0B", 3), ""}}},
            scanCase{"base named after an earlier class is left untouched",
                     "class X : Y {\nclass Z : X {",
                     {{"X", "Y"}, {"Y", ""}, {"Z", "X"}}},
            scanCase{"redeclaration keeps the position",
                     "class A;\nclass B;\nclass A : B {",
                     {{"A", "B"}, {"B", ""}}})),
    [](const testing::TestParamInfo<ScannerCase::ParamType>& testInfo) {
        // GoogleTest needs a unique name for each test of a suite. The form's name repeats for
        // every case, so the index, which counts over all pairs of form and case, tells them
        // apart.
        return std::string(std::get<0>(testInfo.param)->name) + "_" +
               std::to_string(testInfo.index);
    });

class ScannerFullTable : public byEveryForm {};
INSTANTIATE_TEST_SUITE_P(EveryForm, ScannerFullTable, testing::ValuesIn(formsThatRun()), formName);

class ScannerState : public byEveryForm {};
INSTANTIATE_TEST_SUITE_P(EveryForm, ScannerState, testing::ValuesIn(formsThatRun()), formName);

// Names that would need a 51st entry are left out, and the table says so.
TEST_P(ScannerFullTable, FiftiethNameIsKeptAndLaterOnesAreLeftOut) {
    // C0 to C49 take indexes 0 to 49, which fills the table without overflowing it; the three
    // lines after them then meet a full table.
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "class C" + std::to_string(i) + ";\n";
    }
    text += "class Late : C0 {\n";    // class name needs a 51st entry: nothing recorded
    text += "class C1 : NewBase {\n"; // base needs a 51st entry: not appended
    text += "class C2 : C3 {\n";      // both already present: recorded as usual
    reset();
    scanAsFile(text, form());
    EXPECT_EQ(lastIndex, 49);
    EXPECT_TRUE(tableOverflowed());
    // C1 has its entry already, so its base is stored there even though NewBase finds no place. In
    // an overflowed table a base name can therefore lack an entry of its own.
    EXPECT_EQ(classTable[1].baseName, "NewBase");
    EXPECT_EQ(classTable[2].baseName, "C3");
    for (int i = 0; i <= lastIndex; ++i) {
        EXPECT_NE(classTable[i].className, "Late");
        EXPECT_NE(classTable[i].className, "NewBase");
    }
}

TEST_P(ScannerFullTable, BaseClauseOfAnUnrecordedDeclarationIsStillReadPast) {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "class C" + std::to_string(i) + ";";
    }
    // Were the clause not read past, "class C5;" inside it would clear C5's base.
    text += "class C0 : C1 {\nclass C5 : C6 {\nclass Late : x class C5;\n";
    reset();
    scanAsFile(text, form());
    EXPECT_EQ(classTable[5].baseName, "C6");
    // A full table still takes a new base for a class that it holds; only the name Late sets the
    // overflow flag here.
    EXPECT_EQ(classTable[0].baseName, "C1");
    EXPECT_TRUE(tableOverflowed());
}

// Each declaration adds two new names, so 25 of them make 50 entries, the last at index 49. The
// flag may be set only when a 51st entry is wanted, not when the table becomes full.
TEST_P(ScannerFullTable, ExactlyFiftyNamesDoNotOverflow) {
    std::string text;
    for (int i = 0; i < 25; ++i) {
        text += "class D" + std::to_string(i) + " : B" + std::to_string(i) + " {\n";
    }
    reset();
    scanAsFile(text, form());
    EXPECT_EQ(lastIndex, 49);
    EXPECT_FALSE(tableOverflowed());
}

TEST_P(ScannerState, NothingCarriesOverBetweenScans) {
    reset();
    // Joined, the two texts would read "class A;", so a partly matched keyword kept from the first
    // scan would record A. An index of -1 means that the table is empty.
    scanAsFile("clas", form());
    scanAsFile("s A;");
    EXPECT_EQ(lastIndex, -1);
    // The first text ends inside the base clause: "public" is stripped, and the empty base is
    // recorded with its own entry. Had the clause stayed open, the second text would have made the
    // base B. No reset comes between the scans, because the table itself is meant to last.
    scanAsFile("class A : public", form());
    scanAsFile(" B {", form());
    EXPECT_EQ(tableContents(), (entries{{"A", ""}, {"", ""}}));
}

// The two names are 1,048,576 and 1,048,577 characters long and differ only in the final B.
// Cutting either one, or comparing only a beginning, would merge them into one entry.
TEST_P(ScannerState, LongNameIsKeptWhole) {
    std::string name(1 << 20, 'N');
    EXPECT_EQ(scanned("class " + name + " : " + name + "B {", form()),
              (entries{{name, name + "B"}, {name + "B", ""}}));
}

} // namespace
