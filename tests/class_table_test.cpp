/*
 * Drives the class table through findOrAppend and reset and checks index, appended flag, lastIndex
 * and overflow flag after each step. The table is global state that the tests share, so every test
 * starts with reset. Names are mostly put in through record, which plays the part of a caller: it
 * looks the name up and then stores it in the entry it got.
 */
#include "extract/class_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// ASSERT_GE leaves this helper when the lookup was refused, so index -1 is not used as a
// subscript; the calling test goes on.
void record(const std::string& name) {
    lookup entry = findOrAppend(name);
    ASSERT_GE(entry.index, 0);
    classTable[entry.index].className = name;
}

TEST(ClassTable, FirstLookupOnAnEmptyTableAppendsAtZero) {
    reset();
    lookup entry = findOrAppend("A");
    EXPECT_EQ(entry.index, 0);
    EXPECT_TRUE(entry.appended);
    EXPECT_EQ(lastIndex, 0);
}

TEST(ClassTable, PresentNameIsFoundWithoutGrowing) {
    reset();
    record("A");
    record("B");
    record("C");
    for (int i = 0; i < 3; ++i) {
        lookup entry = findOrAppend(classTable[i].className);
        EXPECT_EQ(entry.index, i);
        EXPECT_FALSE(entry.appended);
    }
    EXPECT_EQ(lastIndex, 2);
}

TEST(ClassTable, ComparisonIsExactAndCaseSensitive) {
    reset();
    record("Foo");
    EXPECT_TRUE(findOrAppend("foo").appended);
    EXPECT_TRUE(findOrAppend("Foo ").appended);
    EXPECT_TRUE(findOrAppend("Fo").appended);
    EXPECT_TRUE(findOrAppend("Fox").appended);
    EXPECT_EQ(findOrAppend("Foo").index, 0);
    // Foo is at 0 and the four near misses took 1 to 4, since the second lookup of Foo added
    // nothing.
    EXPECT_EQ(lastIndex, 4);
}

TEST(ClassTable, EmptyNameIsAValidName) {
    reset();
    record("A");
    record("");
    lookup entry = findOrAppend("");
    EXPECT_EQ(entry.index, 1);
    EXPECT_FALSE(entry.appended);
}

TEST(ClassTable, ResetEmptiesWithoutClearingFields) {
    reset();
    record("Old");
    reset();
    EXPECT_EQ(lastIndex, -1);
    EXPECT_FALSE(tableOverflowed());
    // A stale field of an unused entry is never matched.
    lookup entry = findOrAppend("Old");
    // Index 0 would also be the answer if the stale entry had matched; only the appended flag
    // tells the two apart.
    EXPECT_EQ(entry.index, 0);
    EXPECT_TRUE(entry.appended);
}

TEST(ClassTable, FullTableRefusesANewNameButFindsOldOnes) {
    reset();
    for (int i = 0; i < tableCapacity; ++i) {
        record("N" + std::to_string(i));
    }
    // N0 to N49 fill the entries 0 to 49, so N50 is the first name without room.
    EXPECT_EQ(lastIndex, 49);
    EXPECT_FALSE(tableOverflowed());

    lookup refused = findOrAppend("N50");
    EXPECT_EQ(refused.index, -1);
    EXPECT_FALSE(refused.appended);
    EXPECT_EQ(lastIndex, 49);
    EXPECT_TRUE(tableOverflowed());

    lookup last = findOrAppend("N49");
    EXPECT_EQ(last.index, 49);
    EXPECT_FALSE(last.appended);
}

// A run that fills the table and the next one that does not: the second must not be told that
// names were left out.
TEST(ClassTable, ResetForgetsThatTheTableWasFull) {
    reset();
    for (int i = 0; i < tableCapacity; ++i) {
        record("N" + std::to_string(i));
    }
    findOrAppend("N50");
    ASSERT_TRUE(tableOverflowed());
    reset();
    EXPECT_FALSE(tableOverflowed());
    record("A");
    EXPECT_FALSE(tableOverflowed());
}

} // namespace
