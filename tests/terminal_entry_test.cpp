// The reader of compiled terminfo entries on real entries, on entries that are damaged, cut
// short or hostile, the lookup of an entry in the directories that the environment names, and
// what the console takes from the entry it finds.

#include "platform/terminal_entry.h"
#include "platform/terminal_traits.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Cursor home, erase the screen, erase the scrollback. The Traits tests expect this where no
// usable entry is found for TERM.
const std::string ansiClear = "\x1b[H\x1b[2J\x1b[3J";

// Entries compiled by Debian's ncurses 6.4: dumb, screen and linux in the legacy format, and
// xterm-256color in the one with 32-bit numbers.
bytes fixture(const std::string& name) {
    std::string text =
        readWholeFile(std::string(CLASSTREE_SOURCE_DIR) + "/tests/fuzz/terminfo/" + name);
    return bytes(text.begin(), text.end());
}

std::string asText(const bytes& b) {
    return std::string(b.begin(), b.end());
}

std::string shown(const std::string& s) {
    return testing::PrintToString(s);
}

// Little-endian, and signed by way of the 16-bit casts: the bytes ff ff give -1, not 65535, which
// is how absent offsets and negative counts are seen.
int shortAt(const bytes& b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | b[at + 1] << 8));
}

// The inverse of shortAt for values that fit 16 bits: -3 is stored as fd ff and reads back as -3.
void putShort(bytes& b, std::size_t at, int value) {
    b[at] = static_cast<unsigned char>(value & 0xff);
    b[at + 1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

// Where each part of a whole entry starts, from its headers.
struct layout {
    std::size_t width; // of a number
    // Stays 0. It is a member so that shift can address the header's own shorts like any other
    // part: index 1 is the name size at byte 2, index 4 the string count at byte 8.
    std::size_t header = 0;
    std::size_t names;
    std::size_t flags;
    std::size_t numbers;
    std::size_t offsets;
    std::size_t table;
    std::size_t tableEnd;
    std::size_t extended = 0; // the extended header; 0 where the entry has none
    std::size_t extendedFlags = 0;
    std::size_t extendedNumbers = 0;
    std::size_t valueOffsets = 0;
    std::size_t nameOffsets = 0;
    std::size_t extendedTable = 0;
};

// Adds up the sizes in the headers, each part starting where the one before it ends. The counts
// are taken as they stand, with no check against the size of b, so b must be a whole entry; the
// tests take the layout before they damage or cut anything.
layout layoutOf(const bytes& b) {
    layout l;
    // Octal 0432 marks the legacy format with 16-bit numbers; any other magic is taken here as the
    // 32-bit format.
    l.width = shortAt(b, 0) == 0432 ? 2 : 4;
    l.names = 12;
    l.flags = l.names + shortAt(b, 2);
    l.numbers = l.flags + shortAt(b, 4);
    // Numbers start on an even position. With 5 bytes of names and 2 flags the flags end at 19, so
    // one alignment byte follows and the numbers start at 20.
    l.numbers += l.numbers % 2;
    l.offsets = l.numbers + l.width * shortAt(b, 6);
    l.table = l.offsets + 2 * shortAt(b, 8);
    l.tableEnd = l.table + shortAt(b, 10);
    // The extended part starts at the next even position after the string table. An entry whose
    // table ends at 101 and whose size is 102 has just the alignment byte there, and so no
    // extended part.
    if (l.tableEnd + l.tableEnd % 2 < b.size()) {
        l.extended = l.tableEnd + l.tableEnd % 2;
        std::size_t e = l.extended;
        // The extended header is five shorts: the counts of flags, numbers and strings, the number
        // of items in the string table, and the size of that table.
        l.extendedFlags = e + 10;
        l.extendedNumbers = l.extendedFlags + shortAt(b, e);
        l.extendedNumbers += l.extendedNumbers % 2;
        l.valueOffsets = l.extendedNumbers + l.width * shortAt(b, e + 2);
        l.nameOffsets = l.valueOffsets + 2 * shortAt(b, e + 4);
        // Value offsets exist for strings alone, but flags, numbers and strings all have a name.
        // With 1 flag, no numbers and 2 strings there are 2 value offsets and 3 name offsets.
        l.extendedTable =
            l.nameOffsets + 2 * (shortAt(b, e) + shortAt(b, e + 2) + shortAt(b, e + 4));
    }
    return l;
}

// Reads with an entry that is already filled in, to see that a refused one leaves it alone.
bool parsed(const bytes& b, terminalEntry* entry) {
    entry->clear = "untouched";
    return parseTerminalEntry(b.data(), b.size(), entry);
}

// A small entry in either format, written as tic writes one.
struct entrySource {
    std::string names = "classtree-test|a terminal of the tests";
    bool wideNumbers = false;
    // One byte a flag, in the order of <term.h>; the place in the vector is the place in the
    // entry.
    std::vector<unsigned char> flags;
    std::vector<long> numbers;
    // By place in the standard strings, in the order of <term.h>; a value of nullopt is
    // cancelled.
    std::vector<std::pair<std::size_t, std::optional<std::string>>> strings;
    // Extended strings by name, in order; a value of nullopt is cancelled.
    std::vector<std::pair<std::string, std::optional<std::string>>> extended;
    // Decides whether the extended part is written at all. Strings put in `extended` are ignored
    // while this is false.
    bool withExtended = false;
};

// Writes the low `width` bytes, lowest first. Going through unsigned long keeps the two's
// complement pattern, so -1 becomes ff ff in two bytes and ff ff ff ff in four.
void appendNumber(bytes& b, long value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        b.push_back(
            static_cast<unsigned char>((static_cast<unsigned long>(value) >> (8 * i)) & 0xff));
    }
}

// Builds the string table and its offsets first, because the header that precedes them holds their
// sizes. The parts then go out in file order, with alignment bytes where a part must start on an
// even position. Nothing checks that the sizes fit a short; that is up to the caller.
bytes compiled(const entrySource& s) {
    std::size_t width = s.wideNumbers ? 4 : 2;
    std::size_t stringCount = 0;
    for (const auto& [place, value] : s.strings) {
        // The offsets run up to the highest place used: an entry with clear alone, at place 5,
        // gets 6 offsets, and the first five stay -1 for absent.
        stringCount = std::max(stringCount, place + 1);
    }
    std::vector<long> offsets(stringCount, -1);
    std::string table;
    for (const auto& [place, value] : s.strings) {
        if (value) {
            // The offset is where the table ends before this string is added. "odd" at place 0
            // takes bytes 0 to 3 with its nul, so the next string gets offset 4.
            offsets[place] = static_cast<long>(table.size());
            table += *value + '\0';
        } else {
            // -2 marks a cancelled string, as -1 marks an absent one. It takes no room in the
            // table.
            offsets[place] = -2;
        }
    }
    bytes b;
    // The six shorts of the header: magic, size of the names with their nul, then the counts of
    // flags, numbers and strings, and the size of the string table in bytes.
    for (long v : {s.wideNumbers ? 01036L : 0432L, static_cast<long>(s.names.size() + 1),
                   static_cast<long>(s.flags.size()), static_cast<long>(s.numbers.size()),
                   static_cast<long>(stringCount), static_cast<long>(table.size())}) {
        appendNumber(b, v, 2);
    }
    b.insert(b.end(), s.names.begin(), s.names.end());
    b.push_back(0);
    b.insert(b.end(), s.flags.begin(), s.flags.end());
    if (b.size() % 2 != 0) {
        b.push_back(0);
    }
    for (long n : s.numbers) {
        appendNumber(b, n, width);
    }
    // Offsets take two bytes in both formats; the wide format widens the numbers alone.
    for (long o : offsets) {
        appendNumber(b, o, 2);
    }
    b.insert(b.end(), table.begin(), table.end());
    if (!s.withExtended) {
        return b;
    }
    // The string table can end on an odd position, while the extended header must start on an even
    // one.
    if (b.size() % 2 != 0) {
        b.push_back(0);
    }
    std::string values;
    std::string names;
    std::vector<long> valueOffsets;
    std::vector<long> nameOffsets;
    std::size_t present = 0;
    for (const auto& [name, value] : s.extended) {
        if (value) {
            valueOffsets.push_back(static_cast<long>(values.size()));
            values += *value + '\0';
            ++present;
        } else {
            valueOffsets.push_back(-2);
        }
        // Counted from the first name, not from the start of the extended table, although the
        // names are stored after all the values there.
        nameOffsets.push_back(static_cast<long>(names.size()));
        names += name + '\0';
    }
    // No extended flags or numbers are written, hence the two zeros. The fourth short counts the
    // items in the table: the values that are present plus all the names. With E3 cancelled and BE
    // given, that is 1 + 2 = 3.
    for (long v : {0L, 0L, static_cast<long>(s.extended.size()),
                   static_cast<long>(present + s.extended.size()),
                   static_cast<long>(values.size() + names.size())}) {
        appendNumber(b, v, 2);
    }
    for (long o : valueOffsets) {
        appendNumber(b, o, 2);
    }
    for (long o : nameOffsets) {
        appendNumber(b, o, 2);
    }
    b.insert(b.end(), values.begin(), values.end());
    b.insert(b.end(), names.begin(), names.end());
    return b;
}

// The place of clear among the standard strings, counted from 0.
constexpr std::size_t clearPlace = 5;

// --- Real entries ---

struct realCase {
    const char* name;
    std::string clear;
    std::string eraseScrollback;
    bool pastes; // BE, BD, PS and PE as xterm has them
};

void PrintTo(const realCase& c, std::ostream* os) {
    *os << c.name;
}

class RealEntry : public testing::TestWithParam<realCase> {};

TEST_P(RealEntry, GivesItsClearScrollbackEraseAndPasteMarks) {
    const realCase& c = GetParam();
    terminalEntry e;
    // The parser keeps clear and the scrollback erase apart, so the expected clear of linux has no
    // "\x1b[3J" in it. Joining the two is left to describeTerminal, which the Traits tests cover.
    ASSERT_TRUE(parsed(fixture(c.name), &e));
    EXPECT_EQ(e.clear, c.clear) << shown(e.clear);
    EXPECT_EQ(e.eraseScrollback, c.eraseScrollback) << shown(e.eraseScrollback);
    EXPECT_EQ(e.pasteOn, c.pastes ? "\x1b[?2004h" : "");
    EXPECT_EQ(e.pasteOff, c.pastes ? "\x1b[?2004l" : "");
    EXPECT_EQ(e.pasteStart, c.pastes ? "\x1b[200~" : "");
    EXPECT_EQ(e.pasteEnd, c.pastes ? "\x1b[201~" : "");
    EXPECT_FALSE(e.generic);
    EXPECT_FALSE(e.hardCopy);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, RealEntry,
    testing::Values(realCase{"dumb", "", "", false}, realCase{"screen", "\x1b[H\x1b[J", "", false},
                    realCase{"linux", "\x1b[H\x1b[J", "\x1b[3J", false},
                    realCase{"xterm-256color", "\x1b[H\x1b[2J", "\x1b[3J", true}),
    [](const auto& testInfo) {
        std::string name = testInfo.param.name;
        // GoogleTest does not accept a hyphen in the name of a parameterised test, so
        // "xterm-256color" becomes "xterm256color".
        std::erase(name, '-');
        return name;
    });

// --- Damaged and hostile entries ---

struct damageCase {
    const char* name;
    const char* from; // the real entry it is made from
    // Changes the bytes in place. The layout it gets is that of the entry before the change, so
    // its positions hold even when the damage is to a count in the header.
    std::function<void(bytes&, const layout&)> damage;
};

void PrintTo(const damageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedEntry : public testing::TestWithParam<damageCase> {};

TEST_P(DamagedEntry, IsNoEntry) {
    const damageCase& c = GetParam();
    bytes b = fixture(c.from);
    terminalEntry whole;
    // The entry must be readable before the damage; otherwise the refusal below would prove
    // nothing about the damage.
    ASSERT_TRUE(parsed(b, &whole)) << "the undamaged entry";
    c.damage(b, layoutOf(b));
    terminalEntry e;
    EXPECT_FALSE(parsed(b, &e));
    // A refused entry must leave the caller's terminalEntry as it was; parsed put this marker
    // there before the read.
    EXPECT_EQ(e.clear, "untouched");
}

// Adds `delta` to the short `index` places after the part that `part` picks.
auto shift(std::size_t layout::*part, std::size_t index, int delta) {
    // Everything is captured by value, since the lambda runs long after shift has returned. The
    // pointer to member is resolved against the layout passed in, so one case table serves entries
    // of different sizes.
    return [=](bytes& b, const layout& l) {
        std::size_t at = l.*part + 2 * index;
        putShort(b, at, shortAt(b, at) + delta);
    };
}

// Sets the short `index` places after the part that `part` picks.
auto setShort(std::size_t layout::*part, std::size_t index, int value) {
    return [=](bytes& b, const layout& l) { putShort(b, l.*part + 2 * index, value); };
}

// The capability clear's offset; xterm-256color and linux both have one.
auto setClearOffset(int value) {
    // The offset lies 2 * 5 = 10 bytes into the offsets. The negative values with a meaning are -1
    // and -2, so -3 is the first that must be refused.
    return setShort(&layout::offsets, clearPlace, value);
}

// Many cases move one count or offset by a single step, which leaves the rest of the entry
// plausible; the reader has to notice that the parts no longer add up. The others use negative
// values, values far out of range, missing nuls or a wrong total size. A case named "One…More" or
// "One…Less" pairs with the short that its index picks in the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedEntry,
    testing::Values(
        // A header that claims 49 flags, as a copy of xterm-256color that crashes libtinfo.
        damageCase{"FortyNineFlags", "xterm-256color",
                   [](bytes& b, const layout&) { putShort(b, 4, 49); }},
        damageCase{"BadMagic", "xterm-256color",
                   [](bytes& b, const layout&) { putShort(b, 0, 0433); }},
        damageCase{"NoNames", "xterm-256color", [](bytes& b, const layout&) { putShort(b, 2, 0); }},
        damageCase{"NamesWithoutTheirNul", "linux",
                   [](bytes& b, const layout& l) {
                       // Runs through the whole names part, its final nul included, and leaves the
                       // size as it was, so that the missing nul is the one thing wrong.
                       for (std::size_t i = l.names; i < l.flags; ++i) {
                           b[i] = b[i] == 0 ? 'x' : b[i];
                       }
                   }},
        damageCase{"NegativeNameSize", "linux",
                   [](bytes& b, const layout&) { putShort(b, 2, -1); }},
        damageCase{"NegativeFlagCount", "linux",
                   [](bytes& b, const layout&) { putShort(b, 4, -1); }},
        damageCase{"NegativeNumberCount", "xterm-256color",
                   [](bytes& b, const layout&) { putShort(b, 6, -2); }},
        damageCase{"NegativeStringCount", "linux",
                   [](bytes& b, const layout&) { putShort(b, 8, -1); }},
        damageCase{"NegativeTableSize", "linux",
                   [](bytes& b, const layout&) { putShort(b, 10, -1); }},
        damageCase{"NumbersPastTheEnd", "xterm-256color",
                   [](bytes& b, const layout&) { putShort(b, 6, 30000); }},
        damageCase{"StringsPastTheEnd", "linux",
                   [](bytes& b, const layout&) { putShort(b, 8, 30000); }},
        damageCase{"TablePastTheEnd", "xterm-256color",
                   [](bytes& b, const layout&) { putShort(b, 10, 32000); }},
        damageCase{"NameSizeOneMore", "linux", shift(&layout::header, 1, 1)},
        damageCase{"NameSizeOneLess", "xterm-256color", shift(&layout::header, 1, -1)},
        // A flag more in place of the alignment byte would still be an entry.
        damageCase{"OneFlagMore", "dumb", shift(&layout::header, 2, 1)},
        damageCase{"OneFlagLess", "linux", shift(&layout::header, 2, -1)},
        damageCase{"OneNumberLess", "xterm-256color", shift(&layout::header, 3, -1)},
        damageCase{"OneStringMore", "xterm-256color", shift(&layout::header, 4, 1)},
        damageCase{"TableOneByteShorter", "linux", shift(&layout::header, 5, -1)},
        damageCase{"TableOneByteLonger", "xterm-256color", shift(&layout::header, 5, 1)},
        damageCase{"FlagOfTwo", "xterm-256color",
                   [](bytes& b, const layout& l) { b[l.flags] = 2; }},
        damageCase{"NumberOfMinusThree", "linux", setShort(&layout::numbers, 0, -3)},
        damageCase{"WideNumberOfMinusThree", "xterm-256color",
                   [](bytes& b, const layout& l) {
                       // A 32-bit -3 is fd ff ff ff: the low short is -3 and the high short is -1.
                       putShort(b, l.numbers, -3);
                       putShort(b, l.numbers + 2, -1);
                   }},
        damageCase{"OffsetOfMinusThree", "linux", setClearOffset(-3)},
        damageCase{"OffsetAtTheTableEnd", "xterm-256color",
                   [](bytes& b, const layout& l) {
                       // An offset equal to the size of the table points one past its last byte,
                       // the smallest offset that is out of range.
                       putShort(b, l.offsets + 2 * clearPlace,
                                static_cast<int>(l.tableEnd - l.table));
                   }},
        damageCase{"OffsetFarPastTheTable", "linux", setClearOffset(32767)},
        damageCase{"LastStringWithoutItsNul", "xterm-256color",
                   [](bytes& b, const layout& l) { b[l.tableEnd - 1] = 'x'; }},
        damageCase{"ExtendedFlagCountOneMore", "screen", shift(&layout::extended, 0, 1)},
        damageCase{"ExtendedNumberCountOneMore", "linux", shift(&layout::extended, 1, 1)},
        damageCase{"ExtendedStringCountOneLess", "xterm-256color", shift(&layout::extended, 2, -1)},
        damageCase{"ExtendedStringItemsOneMore", "xterm-256color", shift(&layout::extended, 3, 1)},
        damageCase{"ExtendedStringItemsOneLess", "linux", shift(&layout::extended, 3, -1)},
        damageCase{"ExtendedTableOneByteLonger", "xterm-256color", shift(&layout::extended, 4, 1)},
        damageCase{"ExtendedTableOneByteShorter", "linux", shift(&layout::extended, 4, -1)},
        damageCase{"ExtendedCountNegative", "xterm-256color", setShort(&layout::extended, 2, -1)},
        damageCase{"ExtendedValueOffsetPastTheTable", "xterm-256color",
                   setShort(&layout::valueOffsets, 0, 32000)},
        damageCase{"ExtendedValueOffsetOfMinusThree", "linux",
                   setShort(&layout::valueOffsets, 0, -3)},
        // A name cannot be absent, though the count of the table's strings leaves it out.
        damageCase{"ExtendedNameOffsetAbsent", "xterm-256color",
                   [](bytes& b, const layout& l) {
                       putShort(b, l.nameOffsets + 2 * 3, -1);
                       // The item count at byte 6 of the extended header goes down with it, so the
                       // counts still agree and the absent name is left as the sole reason to
                       // refuse the entry.
                       putShort(b, l.extended + 6, shortAt(b, l.extended + 6) - 1);
                   }},
        damageCase{"ExtendedNameOffsetPastTheNames", "linux",
                   setShort(&layout::nameOffsets, 0, 500)},
        damageCase{"LastNameWithoutItsNul", "xterm-256color",
                   [](bytes& b, const layout&) { b.back() = 'x'; }},
        damageCase{"ByteAfterTheExtendedTable", "linux",
                   [](bytes& b, const layout&) { b.push_back(0); }},
        damageCase{"Empty", "dumb", [](bytes& b, const layout&) { b.clear(); }},
        damageCase{"OneByte", "dumb", [](bytes& b, const layout&) { b.resize(1); }},
        damageCase{"LegacyPastFourKiB", "linux",
                   [](bytes& b, const layout&) { b.resize(4097, 0); }},
        damageCase{"PastThirtyTwoKiB", "xterm-256color",
                   [](bytes& b, const layout&) { b.resize(32769, 0); }},
        damageCase{"Huge", "xterm-256color",
                   [](bytes& b, const layout&) { b.resize(1 << 20, 0xff); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Every entry cut short is no entry, except one cut where the extended capabilities begin: that
// is a whole entry of the standard ones.
TEST(TruncatedEntry, IsNoEntryAtEveryLengthButTheEndOfTheStandardPart) {
    for (const char* name : {"dumb", "screen", "linux", "xterm-256color"}) {
        SCOPED_TRACE(name);
        const bytes whole = fixture(name);
        const layout l = layoutOf(whole);
        terminalEntry full;
        ASSERT_TRUE(parsed(whole, &full));
        // Stops one short of the whole size, which was read above. Size 0, an empty entry, is
        // included.
        for (std::size_t size = 0; size < whole.size(); ++size) {
            bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            terminalEntry e;
            bool read = parsed(cut, &e);
            // The standard part is complete here and the extended one has not begun, so clear is
            // read and the values that come from extended strings are empty. If the table ends on
            // an odd position, a cut one byte later keeps the alignment byte, and that is expected
            // to be refused.
            if (size == l.tableEnd) {
                ASSERT_TRUE(read) << "cut after the string table, at " << size;
                EXPECT_EQ(e.clear, full.clear);
                EXPECT_EQ(e.eraseScrollback, "");
                EXPECT_EQ(e.pasteOn, "");
            } else {
                ASSERT_FALSE(read) << "cut at " << size << " of " << whole.size();
                EXPECT_EQ(e.clear, "untouched");
            }
        }
    }
}

// --- Entries made here, for what no real entry shows ---

TEST(MadeEntry, ReadsInBothFormatsWithTheAlignmentBytesWhereTheyFall) {
    for (bool wide : {false, true}) {
        // Names of odd and even length, an odd and even count of flags: the numbers, then the
        // extended part, start on an even position either way.
        for (const std::string& names : {std::string("ab|x"), std::string("abc|x")}) {
            // "ab|x" takes 5 bytes with its nul, so after the 12 of the header one flag ends at 18
            // and needs no alignment byte, while two end at 19 and do. With "abc|x" it is the
            // other way round.
            for (std::size_t flagCount : {1u, 2u}) {
                entrySource s;
                s.wideNumbers = wide;
                s.names = names;
                s.flags.assign(flagCount, 1);
                s.numbers = {80, -1, 24};
                // The table is 4 + 7 = 11 bytes long and starts on an even position, so it ends on
                // an odd one and an alignment byte comes before the extended header in all these
                // combinations.
                s.strings = {{0, "odd"}, {clearPlace, "\x1b[H\x1b[J"}};
                s.withExtended = true;
                s.extended = {{"BD", "off"}, {"E3", "\x1b[3J"}};
                terminalEntry e;
                SCOPED_TRACE(testing::Message()
                             << (wide ? "32-bit" : "16-bit") << " numbers, names " << names
                             << ", flags " << flagCount);
                ASSERT_TRUE(parsed(compiled(s), &e));
                EXPECT_EQ(e.clear, "\x1b[H\x1b[J");
                EXPECT_EQ(e.eraseScrollback, "\x1b[3J");
                EXPECT_EQ(e.pasteOff, "off");
                // BE is not in the entry, yet pasteOff was filled in: the parser reports each mark
                // by itself. That an incomplete set is of no use is decided in describeTerminal.
                EXPECT_EQ(e.pasteOn, "");
            }
        }
    }
}

// Each format's limit holds even for an entry that is whole within it.
TEST(MadeEntry, PastItsFormatsLimitIsNoEntry) {
    for (bool wide : {false, true}) {
        // The wide format's limit is 32768 bytes, the legacy one's 4096.
        std::size_t limit = wide ? 32768 : 4096;
        entrySource s;
        s.wideNumbers = wide;
        s.strings = {{clearPlace, "C"}, {clearPlace + 1, std::string(limit - 100, 'x')}};
        bytes b = compiled(s);
        // A first entry with a known filler shows what everything else takes: 69 bytes, from 52
        // for header, names and alignment, 14 for seven offsets, 2 for "C" and its nul, and 1 for
        // the filler's nul. A filler of 4096 - 69 = 4027 then fills the legacy limit exactly.
        std::size_t overhead = b.size() - (limit - 100);
        s.strings[1].second = std::string(limit - overhead, 'x');
        terminalEntry e;
        EXPECT_TRUE(parsed(compiled(s), &e)) << limit << " bytes";
        // One character more makes the entry one byte larger and still consistent in itself, so
        // its size is the one reason left to refuse it.
        s.strings[1].second = std::string(limit - overhead + 1, 'x');
        EXPECT_FALSE(parsed(compiled(s), &e)) << limit + 1 << " bytes";
    }
}

// tic writes "clear@" as a cancelled capability; the count of the extended strings that the
// header gives leaves the cancelled ones out.
TEST(MadeEntry, CancelledCapabilitiesAreNone) {
    entrySource s;
    s.strings = {{0, "x"}, {clearPlace, std::nullopt}};
    s.withExtended = true;
    s.extended = {{"E3", std::nullopt}, {"BE", "on"}};
    terminalEntry e;
    ASSERT_TRUE(parsed(compiled(s), &e));
    // A cancelled string reads as empty, the same as an absent one, and does not make the entry
    // unreadable.
    EXPECT_EQ(e.clear, "");
    EXPECT_EQ(e.eraseScrollback, "");
    EXPECT_EQ(e.pasteOn, "on");
}

// --- Where an entry is looked for ---

// The variables that the lookup reads, unset for one test and put back after it.
class environment {
  public:
    environment() {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, since the pointer from getenv need not outlast
            // a change to the environment. nullopt keeps an unset variable apart from one set to
            // the empty string.
            saved.emplace_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
            unsetenv(name);
        }
    }
    ~environment() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            // `saved` was filled in the order of `names`, so the same index belongs to the same
            // variable in both.
            if (saved[i]) {
                setenv(names[i], saved[i]->c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
    }
    // A copy would put the variables back a second time when it is destroyed.
    environment(const environment&) = delete;
    environment& operator=(const environment&) = delete;

    // Meant for the variables in `names`: those are put back by the destructor, and a variable of
    // another name would keep its value after the test.
    void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  private:
    static constexpr const char* names[] = {"TERM", "TERMINFO", "TERMINFO_DIRS", "HOME"};
    std::vector<std::optional<std::string>> saved;
};

// The directories expected at the end of a search, in this order. systemTypes also walks them to
// list what the machine has.
const std::string defaults[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

std::vector<std::string> withDefaults(std::vector<std::string> dirs) {
    dirs.insert(dirs.end(), std::begin(defaults), std::end(defaults));
    return dirs;
}

struct directoriesCase {
    const char* name;
    const char* terminfo;
    const char* home;
    const char* terminfoDirs;
    std::vector<std::string> expected;
};

void PrintTo(const directoriesCase& c, std::ostream* os) {
    *os << c.name;
}

class Directories : public testing::TestWithParam<directoriesCase> {};

TEST_P(Directories, ComeInTheOrderOfNcurses) {
    const directoriesCase& c = GetParam();
    // The three values are passed as arguments, with null for an unset variable, so these cases
    // need no change to the process's environment.
    EXPECT_EQ(terminfoDirectories(c.terminfo, c.home, c.terminfoDirs), c.expected);
}

// The cases fix three rules. An empty value counts as unset. An empty element of TERMINFO_DIRS
// stands for the default directories at that place, so "/a::/b" puts them between /a and /b. A
// directory is listed once, where it first comes: "/usr/share/terminfo:/a" moves that default to
// the front and drops it from the tail.
INSTANTIATE_TEST_SUITE_P(
    Environment, Directories,
    testing::Values(
        directoriesCase{"NoneSet", nullptr, nullptr, nullptr, withDefaults({})},
        directoriesCase{"AllEmpty", "", "", "", withDefaults({})},
        directoriesCase{"Terminfo", "/t", nullptr, nullptr, withDefaults({"/t"})},
        directoriesCase{"Home", nullptr, "/h", nullptr, withDefaults({"/h/.terminfo"})},
        directoriesCase{"TerminfoDirs", nullptr, nullptr, "/a:/b", withDefaults({"/a", "/b"})},
        directoriesCase{"AllThree", "/t", "/h", "/a:/b",
                        withDefaults({"/t", "/h/.terminfo", "/a", "/b"})},
        directoriesCase{"EmptyElementBetween",
                        nullptr,
                        nullptr,
                        "/a::/b",
                        {"/a", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/b"}},
        directoriesCase{"EmptyElementFirst",
                        nullptr,
                        nullptr,
                        ":/a",
                        {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/a"}},
        directoriesCase{"EmptyElementLast", nullptr, nullptr, "/a:", withDefaults({"/a"})},
        directoriesCase{"DefaultNamedFirst",
                        nullptr,
                        nullptr,
                        "/usr/share/terminfo:/a",
                        {"/usr/share/terminfo", "/a", "/etc/terminfo", "/lib/terminfo"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A type that no system's database has, so that only the scratch directories hold it.
const char* const testType = "classtree-lookup";

// The clear string serves as a label here: it tells a test which of several files the lookup took.
bytes entryClearingWith(const std::string& clear) {
    entrySource s;
    s.strings = {{clearPlace, clear}};
    return compiled(s);
}

// The clear of the entry found for `term`, or "none".
std::string clearFound(const char* term) {
    terminalEntry e;
    // No entry placed by these tests clears with "none", so the word cannot be mistaken for a
    // label.
    return findTerminalEntry(term, &e) ? e.clear : "none";
}

class Lookup : public testing::Test {
  protected:
    void place(const std::string& relative, const bytes& entry) const {
        scratch.write(relative, asText(entry));
    }
    void remove(const std::string& relative) const {
        check(unlink(scratch.at(relative).c_str()) == 0, "unlink " + relative);
    }

    environment env;
    scratchDir scratch;
};

TEST_F(Lookup, TriesTerminfoThenHomeThenEachOfTerminfoDirs) {
    // The folder is named after the first character of the type, so "classtree-lookup" lies under
    // "c/".
    const std::string leaf = std::string("c/") + testType;
    place("t/" + leaf, entryClearingWith("terminfo"));
    place("h/.terminfo/" + leaf, entryClearingWith("home"));
    place("a/" + leaf, entryClearingWith("first of the dirs"));
    place("b/" + leaf, entryClearingWith("second of the dirs"));
    env.set("TERMINFO", scratch.at("t"));
    env.set("HOME", scratch.at("h"));
    env.set("TERMINFO_DIRS", scratch.at("a") + ":" + scratch.at("b"));
    // All four places hold an entry at first. Removing the one just found uncovers the next, so
    // each step shows the place that comes after it in the order.
    EXPECT_EQ(clearFound(testType), "terminfo");
    remove("t/" + leaf);
    EXPECT_EQ(clearFound(testType), "home");
    remove("h/.terminfo/" + leaf);
    EXPECT_EQ(clearFound(testType), "first of the dirs");
    remove("a/" + leaf);
    EXPECT_EQ(clearFound(testType), "second of the dirs");
    remove("b/" + leaf);
    EXPECT_EQ(clearFound(testType), "none");
}

TEST_F(Lookup, FindsAnEntryUnderTheHexadecimalCodeOfItsFirstByte) {
    const char* type = "zeta-classtree";
    env.set("TERMINFO", scratch.at("t"));
    // The byte 'z' is 0x7a. The entry under "7a" is found while it is alone; once there is one
    // under "z" as well, that one wins, so the letter is tried before the code.
    place(std::string("t/7a/") + type, entryClearingWith("hex"));
    EXPECT_EQ(clearFound(type), "hex");
    place(std::string("t/z/") + type, entryClearingWith("letter"));
    EXPECT_EQ(clearFound(type), "letter");
}

TEST_F(Lookup, FollowsTheLinksThatNameAnAlias) {
    env.set("TERMINFO", scratch.at("t"));
    place("t/x/xterm-256color", fixture("xterm-256color"));
    scratch.makeDir("t/c");
    // The target is relative to the folder of the link: from t/c, "../x/xterm-256color" leads to
    // t/x. The names inside the entry do not include testType, so the lookup must go by the file's
    // name.
    check(symlink("../x/xterm-256color", scratch.at(std::string("t/c/") + testType).c_str()) == 0,
          "symlink");
    EXPECT_EQ(clearFound(testType), "\x1b[H\x1b[2J");
}

// As ncurses does, a file that is no entry is passed over for the next directory's.
TEST_F(Lookup, PassesOverADamagedEntryForTheNextDirectorysOne) {
    bytes damaged = fixture("xterm-256color");
    // Claims 49 flags, the damage that DamagedEntry shows to be refused. TERMINFO is searched
    // before TERMINFO_DIRS, so the lookup meets this file first.
    putShort(damaged, 4, 49);
    place(std::string("t/c/") + testType, damaged);
    place(std::string("a/c/") + testType, entryClearingWith("whole"));
    env.set("TERMINFO", scratch.at("t"));
    env.set("TERMINFO_DIRS", scratch.at("a"));
    EXPECT_EQ(clearFound(testType), "whole");
}

struct elsewhereCase {
    const char* name;
    const char* term;
    const char* reached; // where the path that TERM makes would lead, below the scratch folder
};

void PrintTo(const elsewhereCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the parameter through WithParamInterface, because Lookup already derives from
// testing::Test and TestWithParam would bring in that base a second time.
class LookupElsewhere : public Lookup, public testing::WithParamInterface<elsewhereCase> {};

TEST_P(LookupElsewhere, IsNoEntry) {
    const elsewhereCase& c = GetParam();
    // A good entry is put exactly where the path would lead, so "none" means that the name was
    // refused and not that the file was missing. For "../up" the first character is '.', and
    // t/./../up leads to "up" beside the database.
    place(c.reached, entryClearingWith("elsewhere"));
    env.set("TERMINFO", scratch.at("t"));
    EXPECT_EQ(clearFound(c.term), "none");
}

INSTANTIATE_TEST_SUITE_P(TermWithASlash, LookupElsewhere,
                         testing::Values(elsewhereCase{"Subdirectory", "c/x", "t/c/c/x"},
                                         elsewhereCase{"Absolute", "/x", "t/x"},
                                         elsewhereCase{"Parent", "../up", "up"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A FIFO in the database is neither waited on nor read: its bytes stay for whoever reads it.
TEST_F(Lookup, LeavesAFifoUnread) {
    env.set("TERMINFO", scratch.at("t"));
    scratch.makeDir("t/c");
    std::string fifo = scratch.at(std::string("t/c/") + testType);
    check(mkfifo(fifo.c_str(), 0600) == 0, "mkfifo");
    {
        // With no writer, a blocking open would never return.
        pid_t child = fork();
        check(child >= 0, "fork");
        if (child == 0) {
            // If the open blocks, SIGALRM ends the child after ten seconds. The parent then sees a
            // signal in place of an exit status, and the test fails instead of hanging.
            alarm(10);
            terminalEntry e;
            // _exit skips the exit handlers and the stdio buffers that the child has copied from
            // the test program.
            _exit(findTerminalEntry(testType, &e) ? 1 : 0);
        }
        int status = 0;
        check(waitpid(child, &status, 0) == child, "waitpid");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "the lookup blocked on the FIFO"
                                    : "the FIFO read as an entry");
    }
    // On Linux, opening a FIFO for both reading and writing does not wait for another end. Keeping
    // it open also keeps the bytes written below, and O_NONBLOCK makes the later read return even
    // if nothing is left.
    int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    check(held >= 0, "open the FIFO");
    // The bytes are a whole entry, so a lookup that read the FIFO would find one and give its
    // label instead of "none".
    bytes entry = entryClearingWith("from the FIFO");
    check(write(held, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size()),
          "write to the FIFO");
    EXPECT_EQ(clearFound(testType), "none");
    // One byte larger than what was written, so a surplus would show in the count as well as a
    // loss.
    bytes left(entry.size() + 1);
    ssize_t n = read(held, left.data(), left.size());
    close(held);
    EXPECT_EQ(n, static_cast<ssize_t>(entry.size())) << "bytes were taken from the FIFO";
}

// --- What the console takes from the entry ---

struct traitsCase {
    const char* name;
    const char* term;                   // null: TERM unset
    // With neither this nor `made`, nothing is placed and the type is missing from the scratch
    // database.
    std::optional<std::string> fixture; // the real entry placed for TERM
    std::optional<entrySource> made;    // or this one
    std::string clear;
    bool pastes;
};

void PrintTo(const traitsCase& c, std::ostream* os) {
    *os << c.name;
}

entrySource madeWith(std::vector<std::pair<std::size_t, std::optional<std::string>>> strings,
                     std::vector<std::pair<std::string, std::optional<std::string>>> extended,
                     std::vector<unsigned char> flags = {}) {
    entrySource s;
    s.strings = std::move(strings);
    s.extended = std::move(extended);
    // An entry without extended strings is written without an extended part at all, not with an
    // empty one.
    s.withExtended = !s.extended.empty();
    s.flags = std::move(flags);
    return s;
}

const std::vector<std::pair<std::string, std::optional<std::string>>> allFourMarks = {
    {"BD", "\x1b[?2004l"}, {"BE", "\x1b[?2004h"}, {"PE", "\x1b[201~"}, {"PS", "\x1b[200~"}};

std::vector<std::pair<std::string, std::optional<std::string>>> marksWithout(const char* name) {
    auto marks = allFourMarks;
    // Works on a copy and keeps the order of the rest, so allFourMarks stays whole for the other
    // cases.
    std::erase_if(marks, [&](const auto& m) { return m.first == name; });
    return marks;
}

// Flags up to gn (6) and hc (7) in the order of <term.h>.
std::vector<unsigned char> flagsWith(std::size_t place) {
    // Eight flags are enough to hold both places. flagsWith(6) sets gn and leaves hc at 0, and
    // flagsWith(7) does the reverse.
    std::vector<unsigned char> flags(8, 0);
    flags[place] = 1;
    return flags;
}

class Traits : public testing::TestWithParam<traitsCase> {
  protected:
    environment env;
    scratchDir scratch;
};

TEST_P(Traits, FollowTheEntry) {
    const traitsCase& c = GetParam();
    if (c.term != nullptr) {
        env.set("TERM", c.term);
        // An empty TERM has no first character, so '_' stands in to give the path a folder. The
        // case with an empty TERM places no entry, so that path is not written.
        std::string leaf = std::string(1, c.term[0] == '\0' ? '_' : c.term[0]) + "/" + c.term;
        if (c.fixture) {
            scratch.write("t/" + leaf, asText(fixture(*c.fixture)));
        } else if (c.made) {
            scratch.write("t/" + leaf, asText(compiled(*c.made)));
        }
    }
    env.set("TERMINFO", scratch.at("t"));
    // -1 is no open descriptor, so the result cannot depend on the terminal that the tests happen
    // to run in.
    terminalTraits t = describeTerminal(-1);
    EXPECT_EQ(t.clear, c.clear) << shown(t.clear);
    EXPECT_EQ(t.pasteOn, c.pastes ? "\x1b[?2004h" : "");
    EXPECT_EQ(t.pasteOff, c.pastes ? "\x1b[?2004l" : "");
    EXPECT_EQ(t.pasteStart, c.pastes ? "\x1b[200~" : "");
    EXPECT_EQ(t.pasteEnd, c.pastes ? "\x1b[201~" : "");
}

bytes fortyNineFlags() {
    bytes b = fixture("xterm-256color");
    putShort(b, 4, 49);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Traits,
    testing::Values(
        traitsCase{"Dumb", "dumb", "dumb", std::nullopt, "", false},
        traitsCase{"Screen", "screen", "screen", std::nullopt, "\x1b[H\x1b[J", false},
        traitsCase{"Linux", "linux", "linux", std::nullopt, "\x1b[H\x1b[J\x1b[3J", false},
        traitsCase{"Xterm256Color", "xterm-256color", "xterm-256color", std::nullopt,
                   "\x1b[H\x1b[2J\x1b[3J", true},
        traitsCase{"PaddingLeftOut", "classtree-padded", std::nullopt,
                   madeWith({{clearPlace, "\x1b[H$<5>\x1b[2J$<2*/>"}}, {{"E3", "$<3>\x1b[3J"}}),
                   "\x1b[H\x1b[2J\x1b[3J", false},
        traitsCase{"UnendedDelayKept", "classtree-unended", std::nullopt,
                   madeWith({{clearPlace, "\x1b[2J$<5"}}, {}), "\x1b[2J$<5", false},
        traitsCase{"ScrollbackEraseWithoutClear", "classtree-e3", std::nullopt,
                   madeWith({{0, "x"}}, {{"E3", "\x1b[3J"}}), "", false},
        traitsCase{"CancelledClear", "classtree-cancelled", std::nullopt,
                   madeWith({{clearPlace, std::nullopt}}, {{"E3", "\x1b[3J"}}), "", false},
        traitsCase{"AllFourMarks", "classtree-marks", std::nullopt,
                   madeWith({{clearPlace, "C"}}, allFourMarks), "C", true},
        traitsCase{"NoPasteOn", "classtree-be", std::nullopt,
                   madeWith({{clearPlace, "C"}}, marksWithout("BE")), "C", false},
        traitsCase{"NoPasteOff", "classtree-bd", std::nullopt,
                   madeWith({{clearPlace, "C"}}, marksWithout("BD")), "C", false},
        traitsCase{"NoPasteStart", "classtree-ps", std::nullopt,
                   madeWith({{clearPlace, "C"}}, marksWithout("PS")), "C", false},
        traitsCase{"NoPasteEnd", "classtree-pe", std::nullopt,
                   madeWith({{clearPlace, "C"}}, marksWithout("PE")), "C", false},
        traitsCase{"EmptyPasteOn", "classtree-empty", std::nullopt,
                   madeWith({{clearPlace, "C"}}, {{"BD", "\x1b[?2004l"},
                                                  {"BE", "$<5>"},
                                                  {"PE", "\x1b[201~"},
                                                  {"PS", "\x1b[200~"}}),
                   "C", false},
        // ncurses sets up neither: such a type says nothing of the terminal.
        traitsCase{"Generic", "classtree-generic", std::nullopt,
                   madeWith({{clearPlace, "C"}}, allFourMarks, flagsWith(6)), ansiClear, false},
        traitsCase{"HardCopy", "classtree-hardcopy", std::nullopt,
                   madeWith({{clearPlace, "C"}}, allFourMarks, flagsWith(7)), ansiClear, false},
        traitsCase{"NotInTheDatabase", "classtree-no-such-type", std::nullopt, std::nullopt,
                   ansiClear, false},
        traitsCase{"TermUnset", nullptr, std::nullopt, std::nullopt, ansiClear, false},
        traitsCase{"TermEmpty", "", std::nullopt, std::nullopt, ansiClear, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(TraitsOfADamagedEntry, AreTheAnsiClearAndNoPaste) {
    environment env;
    scratchDir scratch;
    // The type must be one that the system's directories do not have either, since the lookup goes
    // on to them after passing over this file.
    scratch.write("t/c/classtree-damaged", asText(fortyNineFlags()));
    env.set("TERMINFO", scratch.at("t"));
    env.set("TERM", "classtree-damaged");
    terminalTraits t = describeTerminal(-1);
    EXPECT_EQ(t.clear, ansiClear);
    EXPECT_EQ(t.pasteOn, "");
}

// --- Against ncurses' own reader, where the machine has it ---

// Each terminal type in the system's database, by the names of its files.
std::vector<std::string> systemTypes() {
    std::vector<std::string> types;
    for (const std::string& root : defaults) {
        DIR* top = opendir(root.c_str());
        if (top == nullptr) {
            continue;
        }
        while (dirent* d = readdir(top)) {
            // Skips "." and ".." along with hidden names. A plain file in the root makes opendir
            // fail and is skipped in the same way.
            DIR* sub = d->d_name[0] == '.' ? nullptr : opendir((root + "/" + d->d_name).c_str());
            if (sub == nullptr) {
                continue;
            }
            while (dirent* f = readdir(sub)) {
                if (f->d_name[0] != '.') {
                    types.emplace_back(f->d_name);
                }
            }
            closedir(sub);
        }
        closedir(top);
    }
    std::sort(types.begin(), types.end());
    // One type can lie in several of the roots. unique drops neighbours alone, hence the sort
    // before it.
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return types;
}

// The entry points of libtinfo, looked up at run time, so the tests build and run on a machine
// without it.
struct tinfo {
    int (*setupterm)(const char*, int, int*);
    char* (*tigetstr)(const char*);
    int (*delCurterm)(void*);
    // The address of the library's variable, not its value: setupterm changes the variable, so it
    // is read through this pointer after each call.
    void** curTerm;
};

std::string tinfoString(const tinfo& t, const char* name) {
    char* s = t.tigetstr(name);
    // tigetstr returns null for an absent or cancelled string and (char*)-1 for a name that is no
    // string capability. Both become empty, which is how terminalEntry shows a missing string.
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return s;
}

// Where libtinfo sets a type up, the reader gives every string the console uses as tigetstr
// does; where libtinfo refuses it, the console has no entry to follow either.
std::string comparedWithTinfo(const tinfo& t, const std::vector<std::string>& types,
                              std::size_t* compared) {
    std::string differences;
    for (const std::string& type : types) {
        terminalEntry e;
        // Generic and hard-copy types are left out because setupterm reports an error for them, as
        // it does for a type it cannot find.
        bool usable = findTerminalEntry(type.c_str(), &e) && !e.generic && !e.hardCopy;
        int status = 0;
        // With a status pointer setupterm returns its error; with a null one it would print a
        // message and end the process.
        if (t.setupterm(type.c_str(), -1, &status) != 0) {
            if (usable) {
                differences += type + ": refused by libtinfo, read here\n";
            }
            continue;
        }
        // Counts what libtinfo set up, whether or not the reader here could use it, so the total
        // shows how much was really compared.
        ++*compared;
        const std::pair<const char*, const std::string*> strings[] = {
            {"clear", &e.clear}, {"E3", &e.eraseScrollback}, {"BE", &e.pasteOn},
            {"BD", &e.pasteOff}, {"PS", &e.pasteStart},      {"PE", &e.pasteEnd}};
        for (const auto& [name, value] : strings) {
            // An entry that libtinfo accepts and this reader does not is reported for all six
            // strings, even those that libtinfo has no value for.
            if (!usable || tinfoString(t, name) != *value) {
                differences += type + ": " + name + " " + shown(tinfoString(t, name)) + " there, " +
                               (usable ? shown(*value) : "no entry") + " here\n";
            }
        }
        // Frees the type before the next one is set up. The strings from tigetstr belong to it, so
        // the comparisons have to come first.
        t.delCurterm(*t.curTerm);
    }
    return differences;
}

TEST(AgainstLibtinfo, EveryTypeOfTheSystemsDatabaseReadsTheSame) {
    void* library = dlopen("libtinfo.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        GTEST_SKIP() << "no libtinfo.so.6 to compare with";
    }
    tinfo t{reinterpret_cast<int (*)(const char*, int, int*)>(dlsym(library, "setupterm")),
            reinterpret_cast<char* (*)(const char*)>(dlsym(library, "tigetstr")),
            reinterpret_cast<int (*)(void*)>(dlsym(library, "del_curterm")),
            static_cast<void**>(dlsym(library, "cur_term"))};
    // dlsym gives null for a missing symbol; this stops the test before a null pointer is called.
    ASSERT_TRUE(t.setupterm && t.tigetstr && t.delCurterm && t.curTerm);
    std::vector<std::string> types = systemTypes();
    if (types.empty()) {
        GTEST_SKIP() << "no terminal database on this system";
    }
    // With the four variables unset, both readers go by their default directories, and entries in
    // the user's home do not enter into the comparison. The child inherits this state.
    environment env;
    // libtinfo keeps what it refuses for a hard-copy type, which the leak check of a sanitized
    // build would report: the comparison runs in a child that ends without that check.
    int report[2];
    check(pipe(report) == 0, "pipe");
    pid_t child = fork();
    check(child >= 0, "fork");
    if (child == 0) {
        close(report[0]);
        std::size_t compared = 0;
        std::string text = comparedWithTinfo(t, types, &compared);
        // The count goes on the first line and the differences follow, which lets the parent split
        // the report at the first newline.
        text = std::to_string(compared) + "\n" + text;
        // write may take a part of the text, for instance when the pipe is full, so the loop goes
        // on from what was done.
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = write(report[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                _exit(2);
            }
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    // The parent's copy of the writing end has to go, or read would not see the end of the report
    // after the child has finished.
    close(report[1]);
    std::string text;
    char buffer[4096];
    // The report is read to its end before waitpid. A child with more text than the pipe holds
    // would otherwise block in write while the parent waited for it.
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(report[0]);
    int status = 0;
    check(waitpid(child, &status, 0) == child, "waitpid");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the comparison did not end";
    std::size_t newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    std::size_t compared = std::stoul(text.substr(0, newline));
    // Any text after the count is a difference, and the failure message then shows the lines
    // themselves.
    EXPECT_EQ(text.substr(newline + 1), "");
    // Without this the test would pass when libtinfo refused everything and nothing had been
    // compared.
    EXPECT_GT(compared, 0u) << "libtinfo set up none of " << types.size() << " types";
    std::printf("compared with libtinfo: %zu of %zu types\n", compared, types.size());
}

} // namespace
