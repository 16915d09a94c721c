#include "extract/class_table.h"
#include "extract/scan_forms.h"
#include "extract/scan_rules.h"
#include "extract/scanner.h"
#include "fake_platform.h"
#include "form_named.h"
#include "in_memory.h"
#include "scan_forms_in_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct snapshot {
    tableEntries entries;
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
    return {tableContents(), tableOverflowed()};
}

// The plain scan, the whole text in one read.
snapshot byPlainScan(const std::string& text) {
    reset();
    scanAsFile(text, plainForm);
    return table();
}

// Through the file path by `form`, the file delivered `chunk` bytes per read.
snapshot fromFile(const std::string& text, std::size_t chunk, const scanForm& form) {
    resetFake();
    fake.files["/F.H"].content = text;
    fake.readChunk = chunk;
    reset();
    scanSource(form, "F.H");
    return table();
}

// The keyword as the rules have it, its letters, and the ways a text may come near it: each part
// of the letters, a letter doubled, the keyword within a word, the letters followed by what does
// not complete them.
std::vector<std::string> keywordPieces() {
    const std::string text = scan::keyword;
    const std::string letters = text.substr(0, scan::keywordLength);
    std::vector<std::string> near = {
        text,         text,           letters,        letters.substr(0, 1) + text, "my" + text,
        "sub" + text, letters + "\t", letters + "\n", letters + letters.back()};
    for (int k = 1; k < scan::keywordLength; ++k) {
        near.push_back(letters.substr(0, static_cast<std::size_t>(k)));
        near.push_back(letters.substr(static_cast<std::size_t>(k), 1));
    }
    return near;
}

// Pieces that steer the scanner into each of its paths, in random order.
const std::vector<std::string> pieces = [] {
    std::vector<std::string> all = keywordPieces();
    for (std::string piece :
         {" ",  "  ", "\t",     "/",       "//",        "/*",      "*/", "*", "**",
          "\"", "\r", "\r\n",   "\n",      "\n",        ":",       "{",  ";", ",",
          "<",  ">",  "public", "private", "protected", "virtual", "A",  "B", "Base",
          "x",  "T",  "\xFF",   "\x1A",    "::",        "1",       "_"}) {
        all.push_back(piece);
    }
    all.push_back(std::string(1, '\0'));
    return all;
}();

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

// Each form of the scan that this processor runs, through files read whole and in pieces of every
// size, against the plain scan of the whole text.
class EveryPath : public byEveryForm {};

INSTANTIATE_TEST_SUITE_P(Scans, EveryPath, testing::ValuesIn(formsThatRun()), formName);

// The fastest form that runs here is the one every scan starts with, and the plain form, first
// in the list, runs everywhere.
TEST(ScanForms, TheFastestFormRunsAndIsTheOneInUse) {
    std::vector<const scanForm*> running = formsThatRun();
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(running.front(), &plainForm);
    EXPECT_EQ(scanForms().front(), &plainForm);
    EXPECT_EQ(&scanFormInUse, running.back());
    EXPECT_EQ(&fastestForm(), running.back());
}

TEST(ScanForms, EachFormIsFoundByItsNameOnlyWhereItRuns) {
    for (const scanForm* form : scanForms()) {
        EXPECT_EQ(formNamed(form->name), runsHere(*form) ? form : nullptr) << form->name;
    }
    EXPECT_EQ(formNamed("none"), nullptr);
    EXPECT_EQ(formNamed(""), nullptr);
}

// A form this processor lacks would run instructions it does not have: it is never chosen by
// its name.
TEST(ScanForms, AFormThatDoesNotRunHereIsNeverChosen) {
    for (instructionSet set : {instructionSet::sse2, instructionSet::avx2, instructionSet::neon}) {
        if (processorRuns(set)) {
            continue;
        }
        const scanForm missing = {
            "missing", set, plainForm.run, plainForm.findTextModeByte, plainForm.copyTextMode, 0};
        const scanForm* const forms[] = {&plainForm, &missing};
        EXPECT_EQ(formNamed("missing", forms), nullptr);
        EXPECT_EQ(formNamed("plain", forms), &plainForm);
        return;
    }
    GTEST_SKIP() << "this processor runs every instruction set a form may need";
}

TEST_P(EveryPath, AgreesWithTheReferenceOnRandomTexts) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 3000; ++round) {
        std::size_t pieceCount = 1 + rng() % (round % 10 == 0 ? 2000 : 120);
        // Few names fill the table rarely; many overflow it.
        int names = round % 3 == 0 ? 80 : 8;
        std::string text = randomText(rng, pieceCount, names);
        SCOPED_TRACE(testing::PrintToString(text));
        snapshot expected = byPlainScan(text);
        ASSERT_EQ(fromFile(text, std::size_t{1} << 16, form()), expected);
        std::size_t chunk = 1 + rng() % (text.size() + 1);
        ASSERT_EQ(fromFile(text, chunk, form()), expected) << "chunk " << chunk;
        ASSERT_EQ(fromFile(text, 1 + rng() % 7, form()), expected);
    }
}

TEST_P(EveryPath, AgreesWithTheReferenceOnLongNamesAndLongRunsOfKeywordLetters) {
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
        snapshot expected = byPlainScan(text);
        ASSERT_EQ(fromFile(text, 1 << 16, form()), expected);
        ASSERT_EQ(fromFile(text, 1 + rng() % 5000, form()), expected);
    }
}

// Declarations and near-declarations placed so that they straddle the end of a read at every
// offset, for reads of 64 bytes (one step of the vector searches), 1,000 bytes and 64 KiB.
class ReadBoundary
    : public testing::TestWithParam<std::tuple<const scanForm*, std::size_t, std::string, int>> {};

TEST_P(ReadBoundary, DeclarationFallingAcrossTheEndOfARead) {
    const auto [form, readEnd, tail, shift] = GetParam();
    std::string text(readEnd - static_cast<std::size_t>(shift), 'x');
    text += tail;
    text += "\nclass After : Base;";
    snapshot expected = byPlainScan(text);
    EXPECT_FALSE(expected.entries.empty());
    EXPECT_EQ(fromFile(text, std::size_t{1} << 16, *form), expected);
    EXPECT_EQ(fromFile(text, readEnd, *form), expected);
    EXPECT_EQ(fromFile(text, readEnd - 1, *form), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryOffset, ReadBoundary,
    testing::Combine(
        testing::ValuesIn(formsThatRun()), testing::Values(64, 1000, std::size_t{1} << 16),
        testing::Values(" class A : public B {", "clas/s A;", "cla\r\nss A;", "cla\rss A;",
                        "cclass No; class Yes;", "class//x\nNo;", "/* class No; */class Yes;",
                        "/** x **/class Yes;", "\"class No;\" class Yes;",
                        "// class No;\nclass Yes;", "class A /* x */ : B {", "class\r A;",
                        "class A\r\n:B;", "c/lass A;", "cl/* x */ass No; class Yes;",
                        "\"class No;\"class Yes;", "\"//\" class Yes;", "\"/*\" class Yes; \"*/\"",
                        "\"\"\"class No;\" class Yes;", "\"a\"/\"class No;\"//\"\nclass Yes;"),
        testing::Range(0, 24)),
    // Named by form and number: the tails hold characters a name cannot have.
    [](const testing::TestParamInfo<ReadBoundary::ParamType>& testInfo) {
        return std::string(std::get<0>(testInfo.param)->name) + "_" +
               std::to_string(testInfo.index);
    });

// Strings that open and close within a window of the vector searches, or run on past it, with
// comment openers and keywords inside and around them, at every offset of the first windows.
class StringsInWindows : public testing::TestWithParam<std::tuple<const scanForm*, std::string>> {};

TEST_P(StringsInWindows, AgreeWithThePlainScanAtEveryOffset) {
    const auto [form, middle] = GetParam();
    for (std::size_t offset = 0; offset < 140; ++offset) {
        std::string text = std::string(offset, 'x') + middle + " class After : Base;";
        SCOPED_TRACE(testing::PrintToString(text));
        snapshot expected = byPlainScan(text);
        EXPECT_FALSE(expected.entries.empty());
        EXPECT_EQ(fromFile(text, std::size_t{1} << 16, *form), expected);
        EXPECT_EQ(fromFile(text, 64, *form), expected);
        EXPECT_EQ(fromFile(text, 100, *form), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, StringsInWindows,
    testing::Combine(testing::ValuesIn(formsThatRun()),
                     testing::Values("\"class No;\" class Yes;", "\"\"class Yes;\"\"",
                                     "\"a\" \"b\" \"c\" \"d\" class Yes;",
                                     "\"" + std::string(70, 'y') + "class No;\"class Yes;",
                                     "\"" + std::string(130, '/') + "\" class Yes;",
                                     "\"// class No;\n\" class Yes; // class No;\n",
                                     "/* \"class No; */ class Yes; \"/* class No;\"",
                                     "// \"\nclass Yes; \"\n class No;\"",
                                     "\"/\"/ class Yes; \"*\"/class Yes2;",
                                     "c\"lass No;\" cl\"ass No;\" \"c\"lass Yes;")),
    [](const testing::TestParamInfo<StringsInWindows::ParamType>& testInfo) {
        return std::string(std::get<0>(testInfo.param)->name) + "_" +
               std::to_string(testInfo.index);
    });

// The size seen at the opening ends the reading only when a read that falls short of it brings
// exactly the rest: a file that grew or shrank after it was opened is read to its end as it is.
TEST(ScannerFileSize, FileThatChangedSinceItsOpeningIsReadToItsEnd) {
    const std::string text = "class A;\nclass B : A {\n";
    for (long sizeAtOpening : {0L, 9L, 100L}) {
        resetFake();
        fake.files["/F.H"] = {text, -1, sizeAtOpening};
        reset();
        scanSource("F.H");
        EXPECT_EQ(table(), byPlainScan(text)) << sizeAtOpening;
    }
}

} // namespace

namespace {

// Text mode as the rules state it: carriage returns dropped, nothing from a 0x1A on.
std::string textModeOf(const std::string& raw) {
    std::string out;
    for (char ch : raw) {
        if (ch == '\x1A') {
            break;
        }
        if (ch != '\r') {
            out += ch;
        }
    }
    return out;
}

// The vector form's copy of `raw` into a buffer with the room past both ends it may use.
// `raw` starts `offset` bytes into its buffer, so that a form that loads only from multiples of
// its vector's size takes a head byte by byte; `ended` comes in as it is given, as the scanner
// gives it set for the last read of a file.
std::string copiedBy(const scanForm& form, const std::string& raw, bool& ended,
                     std::size_t offset = 0) {
    std::vector<unsigned char> in(offset + raw.size() + 128, 'x');
    std::copy(raw.begin(), raw.end(), in.begin() + static_cast<std::ptrdiff_t>(offset));
    std::vector<unsigned char> out(raw.size() + 128, 0);
    const unsigned char* start = in.data() + offset;
    unsigned char* last = form.copyTextMode(out.data(), start, start + raw.size(), &ended);
    return {out.begin(), out.begin() + (last - out.data())};
}

} // namespace

// The first carriage return or 0x1A, at each place of three 64-byte windows, among the bytes next
// to them in value, which the vector searches must not take for either, and among bytes that a
// word's arithmetic borrows from or carries out of (a tab or a line feed before a carriage
// return); and the end of the text, before or after it, which bounds each search.
TEST(TextModeSearch, EveryFormFindsTheFirstCarriageReturnOrControlZ) {
    const unsigned char neighbours[] = {0x0C, 0x0E, 0x19, 0x1B, 0x8D, 0x9A,
                                        'a',  0x00, '\t', '\n', 0xC3, 0xFF};
    for (const scanForm* form : formsThatRun()) {
        for (unsigned char wanted : {'\r', '\x1A'}) {
            for (unsigned char other : neighbours) {
                for (std::size_t at = 0; at < 192; ++at) {
                    for (std::size_t size : {at, at + 1, std::size_t{192}}) {
                        std::vector<unsigned char> text(192 + 64, other);
                        text[at] = wanted;
                        const unsigned char* end = text.data() + size;
                        const unsigned char* found = form->findTextModeByte(text.data(), end);
                        ASSERT_EQ(found - text.data(),
                                  static_cast<std::ptrdiff_t>(size > at ? at : size))
                            << form->name << ": byte " << int(wanted) << " at " << at << " among "
                            << int(other) << ", size " << size;
                    }
                }
            }
        }
    }
}

// Every set of carriage returns among eight bytes, at each place of a 32-byte block, and random
// mixtures with 0x1A, line feeds and other bytes, through each vector form's copy.
TEST(TextModeCopy, EveryFormDropsTheCarriageReturnsAndStopsAtAControlZ) {
    std::vector<std::string> raws;
    for (unsigned crs = 0; crs < 256; ++crs) {
        for (std::size_t at : {0, 8, 16, 24, 29, 61}) {
            std::string raw(96, 'a');
            for (unsigned i = 0; i < 8; ++i) {
                raw[at + i] = crs & 1u << i ? '\r' : static_cast<char>('b' + i);
            }
            raws.push_back(raw);
        }
    }
    std::mt19937 rng(7);
    const char alphabet[] = {'\r', '\n', 'q', '\r', '\x1A', 'z', '\r', '/'};
    for (int k = 0; k < 2000; ++k) {
        std::string raw(rng() % 200, ' ');
        for (char& ch : raw) {
            ch = alphabet[rng() % (k % 50 == 0 ? 8 : 7)];
        }
        raws.push_back(raw);
    }
    for (const scanForm* form : formsThatRun()) {
        for (const std::string& raw : raws) {
            bool ended = false;
            std::string copy = copiedBy(*form, raw, ended);
            ASSERT_EQ(copy, textModeOf(raw)) << form->name << " on " << testing::PrintToString(raw);
            ASSERT_EQ(ended, raw.find('\x1A') != std::string::npos)
                << form->name << " on " << testing::PrintToString(raw);
            for (std::size_t offset : {1, 3}) {
                bool wasEnded = true;
                ASSERT_EQ(copiedBy(*form, raw, wasEnded, offset), textModeOf(raw))
                    << form->name << " at offset " << offset << " on "
                    << testing::PrintToString(raw);
                ASSERT_TRUE(wasEnded) << form->name;
            }
        }
    }
}
