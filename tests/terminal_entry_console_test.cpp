// The real binary on a pseudo-terminal, clearing it as the entry that TERMINFO leads to says:
// the compiled entries of the tests' own, so that the system's database does not matter, and a
// damaged one, which must cost no more than the clear.

#include "pty.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

const std::string ansiClear = "\x1b[H\x1b[2J\x1b[3J";
const std::string baseOnTerminal = "Base\r\n\tDerived\r\n";

std::string entryBytes(const std::string& name) {
    return readWholeFile(std::string(CLASSTREE_SOURCE_DIR) + "/tests/fuzz/terminfo/" + name);
}

// TERMINFO for the programs that the test starts, put back as it was after the test.
class terminfoSet {
  public:
    explicit terminfoSet(const std::string& dir) {
        if (const char* value = std::getenv("TERMINFO")) {
            saved = value;
        }
        setenv("TERMINFO", dir.c_str(), 1);
    }
    ~terminfoSet() {
        if (saved) {
            setenv("TERMINFO", saved->c_str(), 1);
        } else {
            unsetenv("TERMINFO");
        }
    }
    terminfoSet(const terminfoSet&) = delete;
    terminfoSet& operator=(const terminfoSet&) = delete;

  private:
    std::optional<std::string> saved;
};

struct entryCase {
    const char* name;
    const char* term;
    std::string entry; // the file placed for TERM
    std::string shown; // what the terminal shows of the run
};

void PrintTo(const entryCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleEntry : public testing::TestWithParam<entryCase> {};

TEST_P(ConsoleEntry, ClearsAsItsEntrySaysAndLists) {
    const entryCase& c = GetParam();
    scratchDir tree;
    tree.write("A.H", "class Base {\nclass Derived : public Base {\n");
    scratchDir database;
    database.write(std::string(1, c.term[0]) + "/" + c.term, c.entry);
    terminfoSet terminfo(database.path());
    wiring w;
    w.term = c.term;
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << testing::PrintToString(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), c.shown) << testing::PrintToString(t.output());
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// A copy of xterm-256color whose header claims 49 flags.
std::string damagedEntry() {
    std::string b = entryBytes("xterm-256color");
    b[4] = 49;
    b[5] = 0;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ConsoleEntry,
    testing::Values(
        entryCase{"Dumb", "dumb", entryBytes("dumb"), baseOnTerminal},
        entryCase{"Screen", "screen", entryBytes("screen"), "\x1b[H\x1b[J" + baseOnTerminal},
        entryCase{"Xterm256Color", "xterm-256color", entryBytes("xterm-256color"),
                  "\x1b[H\x1b[2J\x1b[3J" + baseOnTerminal + "\x1b[?2004h\x1b[?2004l"},
        entryCase{"Damaged", "classtree-damaged", damagedEntry(), ansiClear + baseOnTerminal}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
