#include "extract/block_maps.h"
#include "extract/class_table.h"
#include "extract/scanner.h"
#include "fake_platform.h"
#include "reference_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct snapshot {
    std::vector<std::pair<std::string, std::string>> entries;
    bool overflowed;
    bool operator==(const snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const snapshot& s) {
    os << (s.overflowed ? "[full] " : "");
    for (const auto& [name, base] : s.entries) {
        os << '{' << testing::PrintToString(name) << ", " << testing::PrintToString(base) << "} ";
    }
    return os;
}

snapshot table() {
    snapshot s{{}, tableOverflowed};
    for (int i = 0; i <= lastIndex; ++i) {
        s.entries.emplace_back(classTable[i].className, classTable[i].baseName);
    }
    return s;
}

snapshot byReference(const std::string& text) {
    reset();
    referenceScan(text);
    return table();
}

snapshot inMemory(const std::string& text) {
    reset();
    scanText(text);
    return table();
}

// Through the file path, the file delivered `chunk` bytes per read.
snapshot fromFile(const std::string& text, std::size_t chunk) {
    resetFake();
    fake.files["/F.H"].content = text;
    fake.readChunk = chunk;
    reset();
    scanSource("F.H");
    return table();
}

// Pieces that steer the scanner into each of its paths, in random order.
const std::vector<std::string> pieces = {"class ",   "class ",    "class",   "clas",
                                         "cla",      "cl",        "c",       "l",
                                         "a",        "s",         "ss",      " ",
                                         "  ",       "\t",        "/",       "//",
                                         "/*",       "*/",        "*",       "**",
                                         "\"",       "\r",        "\r\n",    "\n",
                                         "\n",       ":",         "{",       ";",
                                         ",",        "<",         ">",       "public",
                                         "private",  "protected", "virtual", "cclass ",
                                         "myclass ", "subclass ", "A",       "B",
                                         "Base",     "x",         "T",       std::string(1, '\0'),
                                         "\xFF",     "\x1A",      "::",      "1",
                                         "_"};

std::string randomText(std::mt19937& rng, std::size_t pieceCount, int names) {
    std::string text;
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> nameDraw(0, names);
    for (std::size_t i = 0; i < pieceCount; ++i) {
        std::size_t k = pick(rng);
        // 0x1A ends the input, so it stays rare enough to leave something behind it.
        if (pieces[k] == "\x1A" && rng() % 8 != 0) {
            continue;
        }
        text += pieces[k];
        if (rng() % 6 == 0) {
            text += "N" + std::to_string(nameDraw(rng));
        }
    }
    return text;
}

// Run once with the vector searches the processor offers and once with the portable ones.
class FastScanner : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        saved = useVectorInstructions;
        useVectorInstructions = GetParam() && saved;
    }
    void TearDown() override { useVectorInstructions = saved; }
    bool saved = false;
};

INSTANTIATE_TEST_SUITE_P(Searches, FastScanner, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& testInfo) {
                             return testInfo.param ? "Vector" : "Portable";
                         });

TEST_P(FastScanner, AgreesWithTheReferenceOnRandomTexts) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 3000; ++round) {
        std::size_t pieceCount = 1 + rng() % (round % 10 == 0 ? 2000 : 120);
        // Few names fill the table rarely; many overflow it.
        int names = round % 3 == 0 ? 80 : 8;
        std::string text = randomText(rng, pieceCount, names);
        SCOPED_TRACE(testing::PrintToString(text));
        snapshot expected = byReference(text);
        ASSERT_EQ(inMemory(text), expected);
        std::size_t chunk = 1 + rng() % (text.size() + 1);
        ASSERT_EQ(fromFile(text, chunk), expected) << "chunk " << chunk;
        ASSERT_EQ(fromFile(text, 1 + rng() % 7), expected);
    }
}

TEST_P(FastScanner, AgreesWithTheReferenceOnLongNamesAndLongRunsOfKeywordLetters) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        std::string text = randomText(rng, 30, 8);
        std::size_t length = 1000 + rng() % 140000;
        const char* run = round % 2 == 0 ? "c" : "clas";
        std::string filler;
        while (filler.size() < length) {
            filler += round % 4 < 2 ? run : "Name";
        }
        text += "class " + filler + " : public " + filler.substr(0, length / 2) + " {\n";
        text += filler + "/ class Tail;" + randomText(rng, 30, 8);
        SCOPED_TRACE(round);
        snapshot expected = byReference(text);
        ASSERT_EQ(inMemory(text), expected);
        ASSERT_EQ(fromFile(text, 1 << 16), expected);
        ASSERT_EQ(fromFile(text, 1 + rng() % 5000), expected);
    }
}

// Declarations and near-declarations placed so that they straddle the end of a scanned block
// and of a 64 KiB read at every offset.
class BlockBoundary : public testing::TestWithParam<std::tuple<std::size_t, const char*, int>> {};

TEST_P(BlockBoundary, DeclarationFallingAcrossTheBlockEnd) {
    const auto [blockEnd, tail, shift] = GetParam();
    std::string text(blockEnd - static_cast<std::size_t>(shift), 'x');
    text += tail;
    text += "\nclass After : Base;";
    snapshot expected = byReference(text);
    EXPECT_FALSE(expected.entries.empty());
    EXPECT_EQ(inMemory(text), expected);
    EXPECT_EQ(fromFile(text, 1 << 16), expected);
    EXPECT_EQ(fromFile(text, (1 << 16) - 1), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryOffset, BlockBoundary,
    testing::Combine(testing::Values(blockSize, std::size_t{1} << 16),
                     testing::Values(" class A : public B {", "clas/s A;", "cla\r\nss A;",
                                     "cla\rss A;", "cclass No; class Yes;", "class//x\nNo;",
                                     "/* class No; */class Yes;", "\"class No;\" class Yes;",
                                     "class A /* x */ : B {", "class\r A;", "class A\r\n:B;"),
                     testing::Range(0, 24)));

} // namespace
