/*
 * Runs the program on a pseudo-terminal and checks what the terminal shows, how the run ends,
 * which mode the terminal is left in and which input remains for the next reader. A typical test
 * starts the program on a small tree, with a wiring where streams, environment or limits matter,
 * awaits the listing and then raw mode, types a key and awaits the exit. Raw mode is awaited
 * before typing so that the key falls into the wait and not into the walk before it; the tests of
 * early keys type sooner on purpose. Parameterized suites run one body over tables of keys,
 * signals, terminal types and redirections.
 */
#include "pty.h"
#include "scratch.h"
#include "system_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

// Cursor home, erase the screen, erase the scrollback. The tests expect it where TERM is unset or
// names a type that the terminal database does not know; for a known type the expected bytes come
// from fromTheDatabase.
const std::string clearSequence = "\x1b[H\x1b[2J\x1b[3J";
// The second class names the first as its base, so the listing has one root and one line a tab
// deeper: the smallest tree that shows the indentation.
const std::string baseTree = "class Base {\nclass Derived : public Base {\n";
const std::string baseListing = "Base\n\tDerived\n";
// The same listing after the terminal's output processing (ONLCR).
const std::string baseOnTerminal = "Base\r\n\tDerived\r\n";

// PrintToString quotes the text and escapes its control bytes, so a failure message shows an
// escape sequence instead of sending it to the terminal the tests run on.
std::string shown(const std::string& bytes) {
    return testing::PrintToString(bytes);
}

// googletest makes a new fixture for each test, so every test has its own directories. A derived
// fixture that overrides SetUp must call this one, or the tree has no A.H to list.
class ConsoleTest : public testing::Test {
  protected:
    void SetUp() override { tree.write("A.H", baseTree); }

    scratchDir tree;
    scratchDir capture; // files the program's output is redirected to, outside the tree
};

TEST_F(ConsoleTest, ClearsTheTerminalThenListsThenShowsNothingMore) {
    terminal t;
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode());
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << shown(t.output());
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    // The whole output is compared, not searched, so an echoed key or a stray byte after the
    // listing fails the test as well.
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal);
}

TEST_F(ConsoleTest, StartDirectoryNoticeComesAfterTheClearAndTheListing) {
    terminal t;
    t.start(tree.path(), {}, {"missing"});
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << shown(t.output());
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    // The notice goes to standard error and the listing to standard output. The order holds on the
    // terminal because showHierarchy flushes standard output before it writes the notice.
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal +
                              "classtree: cannot enter \"missing\": No such file or directory; the "
                              "current directory was examined instead\r\n");
}

TEST_F(ConsoleTest, WaitsForAKeyAfterTheListing) {
    terminal t;
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode());
    // Here running out of time is the expected result, so the bound is short: every passing run
    // spends all of it.
    EXPECT_FALSE(t.awaitExit(300)) << "ended without a key: " << t.howItEnded();
    t.type("q");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
}

// What the terminal database's own tool writes for a capability of a terminal type: for clear,
// the clear, then the scrollback erase where there is one. Empty when the type lacks it.
std::string fromTheDatabase(const char* term, const char* capability) {
    // Standard error is thrown away because a missing capability is an ordinary answer here; the
    // exit status read below tells it from an unknown terminal type.
    std::string command = std::string("tput -T ") + term + " " + capability + " 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    check(p != nullptr, "popen tput");
    std::string text;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
        text.append(buffer, n);
    }
    // Status 3 is an unknown terminal; a capability it lacks has a status of its own.
    int status = pclose(p);
    // WEXITSTATUS means something only after WIFEXITED has held, hence the order. A missing
    // capability passes this check and leaves the text empty, which callers simply add to the
    // output they expect.
    check(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 3,
          std::string("tput knows no terminal ") + term);
    return text;
}

struct termCase {
    const char* name;
    const char* term;   // null: TERM unset
    bool inTheDatabase; // the clear is what the database says; else the ANSI sequence
};

// googletest finds this overload by the parameter's type and uses it in its messages; without it a
// struct would be printed as a dump of its bytes.
void PrintTo(const termCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the tree from ConsoleTest and adds the parameter, so each terminal type runs on a fresh
// tree.
class ConsoleTerm : public ConsoleTest, public testing::WithParamInterface<termCase> {};

TEST_P(ConsoleTerm, ClearsAsTheTerminalDatabaseSaysAndWaitsTheSame) {
    const termCase& c = GetParam();
    // Only types the database knows may be asked for: a null term cannot be appended to the
    // command, and for an unknown type tput ends with status 3, which fromTheDatabase does not
    // accept.
    std::string clear = c.inTheDatabase ? fromTheDatabase(c.term, "clear") : clearSequence;
    // Pastes are bracketed during the wait where the database says the terminal can.
    std::string pasteOn = c.inTheDatabase ? fromTheDatabase(c.term, "BE") : "";
    std::string pasteOff = c.inTheDatabase ? fromTheDatabase(c.term, "BD") : "";
    wiring w;
    w.term = c.term;
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    // The two paste sequences stand side by side because nothing may be shown between them, the
    // key included. For a type without them both are empty, and the expected output is just the
    // clear and the listing.
    EXPECT_EQ(t.output(), clear + baseOnTerminal + pasteOn + pasteOff) << shown(t.output());
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// The name of each case becomes part of the test's name, where googletest takes only letters,
// digits and underscores; that is why the cases have names apart from their TERM values.
INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleTerm,
                         testing::Values(termCase{"Xterm256Color", "xterm-256color", true},
                                         termCase{"Tmux256Color", "tmux-256color", true},
                                         termCase{"Screen", "screen", true},
                                         termCase{"Vt100", "vt100", true},
                                         termCase{"LinuxConsole", "linux", true},
                                         termCase{"Dumb", "dumb", true},
                                         termCase{"Unknown", "no-such-terminal-type", false},
                                         termCase{"Unset", nullptr, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// About `size` bytes of shell commands, one per line, as a paste sends them.
std::string pastedLines(std::size_t size) {
    // Whole lines are added until the size is reached, so the text may run over by part of a line:
    // for 4096 it is 169 lines with 4115 bytes. Each line ends in \r, as the Enter key sends it,
    // and a size of 0 gives an empty text.
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        text += "echo line " + std::to_string(i) + " of a paste\r";
    }
    return text;
}

// One key press, click or paste as the bytes a terminal sends for it. The same type serves the
// keys typed in the wait, before the start and during the walk.
struct keyCase {
    const char* name;
    std::string bytes;
    // The terminal gets another mode before the program starts, so that giving back some default
    // mode cannot pass for giving back the mode that was found.
    bool unusualMode = false;
    // A button's press alone is followed for its release, which never comes here.
    bool endsAtOnce = true;
};

// The bytes go through shown, since most of them are control sequences that would act on the
// terminal when printed as they are.
void PrintTo(const keyCase& c, std::ostream* os) {
    *os << c.name << " " << shown(c.bytes);
}

using clockType = std::chrono::steady_clock;

// A wait that ends at once ends well within this, even on a loaded machine; one that follows a
// paste to its end mark or a press to its release gives up only after two seconds.
constexpr auto atOnce = std::chrono::milliseconds(1000);

// Waits for the program to end, as awaitExit does, and tells how long after `since` it ended.
bool awaitExitAfter(terminal& t, clockType::time_point since, clockType::duration* took) {
    // On a timeout the result is false and the duration stays as the caller set it. The clock is
    // read as soon as the end is seen and before the drain, so the time spent on collecting the
    // last output is not counted.
    if (!t.awaitCondition([&] { return t.exited(); })) {
        return false;
    }
    *took = clockType::now() - since;
    // The program may have ended with output still unread; without this a comparison of the whole
    // output could miss its tail.
    t.drain();
    return true;
}

// Cut to whole milliseconds, for messages only; the limits are compared with the full duration.
long long inMs(clockType::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// What the terminal shows of a run that lists baseTree and ends, under TERM `term` (null:
// unset): the clear, the listing, and around the wait bracketed paste switched on and off where
// the terminal database says the terminal has it.
std::string shownForARun(const char* term) {
    // Answered first because a null pointer cannot go into the tput command. An unset TERM means
    // the ANSI clear and no bracketed paste.
    if (term == nullptr) {
        return clearSequence + baseOnTerminal;
    }
    return fromTheDatabase(term, "clear") + baseOnTerminal + fromTheDatabase(term, "BE") +
           fromTheDatabase(term, "BD");
}

// The parameter is a pair of key and terminal type, so each key is tried both without and with
// bracketed paste around the wait.
class ConsoleKey : public ConsoleTest,
                   public testing::WithParamInterface<std::tuple<keyCase, const char*>> {};

// Two things are wanted of each key: that it ends the wait promptly, and that all its bytes are
// read. Ending on the first byte alone would satisfy the first and break the second.
TEST_P(ConsoleKey, EndsTheWaitAndIsReadWhole) {
    const keyCase& c = std::get<0>(GetParam());
    wiring w;
    w.term = std::get<1>(GetParam());
    terminal t;
    if (c.unusualMode) {
        t.useUnusualMode();
    }
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode());
    // Taken before the key is sent, so the measured time includes the sending and can only be
    // longer than the program's own share.
    clockType::time_point typed = clockType::now();
    t.type(c.bytes);
    clockType::duration took{};
    ASSERT_TRUE(awaitExitAfter(t, typed, &took)) << "the key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    if (c.endsAtOnce) {
        EXPECT_LT(took, atOnce) << "the wait ended " << inMs(took) << " ms after the key";
    }
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.output(), shownForARun(w.term)) << "the key must not be echoed";
    // If the run took only the escape of \x1b[A, the rest, [A, would still be queued here and
    // would reach the shell as typed text.
    EXPECT_EQ(t.leftoverInput(), "");
}

// An X10 mouse report carries button, column and row, each plus 32: a space is 0, the left button
// pressed; # is 3, a release; ` is 64, the wheel turned up; ! is column or row 1. Adding 32 to the
// button means motion, so @ is a drag and C a move with no button down. SGR reports write the same
// numbers in decimal and end in M for a press, m for a release. Wheel and motion reports have no
// release to follow, so they are expected to end the wait at once.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleKey,
    testing::Combine(
        testing::Values(
            keyCase{"Letter", "x"}, keyCase{"CtrlC", "\x03"}, keyCase{"Enter", "\r"},
            keyCase{"Escape", "\x1b"}, keyCase{"AltX", "\x1bx"}, keyCase{"AltLeftBracket", "\x1b["},
            keyCase{"CursorUp", "\x1b[A"}, keyCase{"CtrlCursorUp", "\x1b[1;5A"},
            keyCase{"F1", "\x1bOP"}, keyCase{"F5", "\x1b[15~"}, keyCase{"ShiftF1", "\x1b[1;2P"},
            keyCase{"ShiftF1Legacy", "\x1bO2P"}, keyCase{"EAcute", "\xc3\xa9"},
            keyCase{"Euro", "\xe2\x82\xac"}, keyCase{"Emoji", "\xf0\x9f\x98\x80"},
            keyCase{"AltEAcute", "\x1b\xc3\xa9"}, keyCase{"LinuxConsoleF1", "\x1b[[A"},
            keyCase{"LinuxConsoleF5", "\x1b[[E"}, keyCase{"RxvtAltCursorUp", "\x1b\x1b[A"},
            keyCase{"X10MouseClick", "\x1b[M !!", false, false},
            keyCase{"X10MousePressAndRelease", "\x1b[M !!\x1b[M#!!"},
            keyCase{"SgrMousePressAndRelease", "\x1b[<0;10;5M\x1b[<0;10;5m"},
            keyCase{"X10WheelUp", "\x1b[M`!!"}, keyCase{"X10WheelDown", "\x1b[Ma!!"},
            keyCase{"X10Motion", "\x1b[MC!!"}, keyCase{"X10Drag", "\x1b[M@!!"},
            keyCase{"SgrWheelUp", "\x1b[<64;10;5M"}, keyCase{"SgrWheelDown", "\x1b[<65;10;5M"},
            keyCase{"SgrMotion", "\x1b[<35;10;5M"}, keyCase{"SgrDrag", "\x1b[<32;10;5M"},
            keyCase{"EightBitCsiCursorUp", "\x9b"
                                           "A"},
            keyCase{"BracketedPaste", "\x1b[200~echo one\recho two\r\x1b[201~"},
            keyCase{"PasteOfTwoCommands", "echo one\recho two\r"},
            keyCase{"PasteOfManyLines", pastedLines(4096)},
            keyCase{"LetterFromUnusualMode", "x", true},
            keyCase{"CursorUpFromUnusualMode", "\x1b[A", true}),
        // The second brackets pastes, where the terminal database is there to say so.
        testing::Values(nullptr, "xterm-256color")),
    [](const auto& testInfo) {
        const char* term = std::get<1>(testInfo.param);
        // The suffix keeps the names apart: both terminal types run with the same key, and
        // googletest demands unique test names.
        return std::string(std::get<0>(testInfo.param).name) +
               (term == nullptr ? "" : "OnXterm256Color");
    });

class ConsoleTypeAhead : public ConsoleTest, public testing::WithParamInterface<keyCase> {};

// Covers input that is queued before the program runs at all. A change of mode that discards
// unread input, as tcsetattr does with TCSAFLUSH, would lose the key and leave the run waiting.
TEST_P(ConsoleTypeAhead, KeyTypedBeforeTheWaitEndsIt) {
    const keyCase& c = GetParam();
    terminal t;
    // Typed while the terminal is still canonical, without a line end; the echo shows that the
    // terminal has taken the bytes in before the program starts.
    t.type(c.bytes);
    ASSERT_TRUE(t.awaitCondition([&] { return !t.output().empty(); })) << "no echo";
    t.drain();
    // Whatever has been shown up to here is the terminal's own echo. Its length marks where the
    // program's output begins, so the comparison below can leave the echo out.
    std::size_t echoed = t.output().size();
    t.start(tree.path());
    ASSERT_TRUE(t.awaitExit()) << "the key typed early did not end the wait; shown "
                               << shown(t.output());
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output().substr(echoed), clearSequence + baseOnTerminal);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

// The cursor key and the two-byte character show that a key of several bytes typed early is also
// taken whole, not just its first byte.
INSTANTIATE_TEST_SUITE_P(Keys, ConsoleTypeAhead,
                         testing::Values(keyCase{"Letter", "k"}, keyCase{"CursorUp", "\x1b[A"},
                                         keyCase{"EAcute", "\xc3\xa9"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// One signal to send in the wait, and whether the terminal starts in an unusual mode, so that
// restoring a default would be noticed.
struct signalCase {
    const char* name;
    int sig;
    bool unusualMode = false;
};

void PrintTo(const signalCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleSignal : public ConsoleTest, public testing::WithParamInterface<signalCase> {};

TEST_P(ConsoleSignal, DuringTheWaitRestoresTheModeAndEndsByTheSignal) {
    const signalCase& c = GetParam();
    terminal t;
    if (c.unusualMode) {
        t.useUnusualMode();
    }
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    // A signal sent before the wait has changed the mode would leave nothing to restore, and the
    // comparison at the end would prove little.
    ASSERT_TRUE(t.awaitRawMode());
    t.sendSignal(c.sig);
    ASSERT_TRUE(t.awaitExit()) << "the signal did not end the program";
    // The run has to die of the signal itself and not exit with a code of its own, so that its
    // parent learns the true cause.
    EXPECT_EQ(t.termSignal(), c.sig) << t.howItEnded();
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// By default each of these signals ends a process. SIGKILL is not among them because it cannot be
// caught, so no program can restore a mode on it; stops have tests of their own. SIGRTMIN and
// SIGRTMAX stand for the two ends of the real-time range.
INSTANTIATE_TEST_SUITE_P(
    Signals, ConsoleSignal,
    testing::Values(signalCase{"SIGTERM", SIGTERM}, signalCase{"SIGHUP", SIGHUP},
                    signalCase{"SIGINT", SIGINT}, signalCase{"SIGQUIT", SIGQUIT},
                    signalCase{"SIGUSR1", SIGUSR1}, signalCase{"SIGUSR2", SIGUSR2},
                    signalCase{"SIGALRM", SIGALRM}, signalCase{"SIGPIPE", SIGPIPE},
                    signalCase{"SIGABRT", SIGABRT}, signalCase{"SIGSEGV", SIGSEGV},
                    signalCase{"SIGBUS", SIGBUS}, signalCase{"SIGFPE", SIGFPE},
                    signalCase{"SIGILL", SIGILL}, signalCase{"SIGTRAP", SIGTRAP},
                    signalCase{"SIGSYS", SIGSYS}, signalCase{"SIGXCPU", SIGXCPU},
                    signalCase{"SIGVTALRM", SIGVTALRM}, signalCase{"SIGPROF", SIGPROF},
                    signalCase{"SIGPOLL", SIGPOLL}, signalCase{"SIGPWR", SIGPWR},
                    signalCase{"SIGRTMIN", SIGRTMIN}, signalCase{"SIGRTMAX", SIGRTMAX},
                    signalCase{"SIGTERMFromUnusualMode", SIGTERM, true},
                    signalCase{"SIGSEGVFromUnusualMode", SIGSEGV, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ConsoleTest, SignalIgnoredAtTheStartStaysIgnoredDuringTheWait) {
    wiring w;
    // An ignored signal stays ignored across exec, which is how nohup shields a command from
    // SIGHUP. A program that set its handler for every signal without looking would undo that
    // choice of its caller.
    w.ignoredSignal = SIGUSR1;
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.sendSignal(SIGUSR1);
    // First the signal must have no effect, then a key must still end the wait: the run may
    // neither die nor stop listening.
    EXPECT_FALSE(t.awaitExit(300)) << "the ignored signal ended it: " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

TEST_F(ConsoleTest, StopDuringTheWaitGivesTheModeBackAndContinuingWaitsRawAgain) {
    wiring w;
    // Needs a parent that acts as a shell with job control. Without one the program's process
    // group is orphaned, and the system would discard the SIGTSTP sent below.
    w.foregroundJob = true;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.sendSignal(SIGTSTP);
    ASSERT_TRUE(t.awaitStopped()) << "not stopped; " << t.howItEnded();
    // While the job is stopped the shell uses the terminal, so the mode found at the start must
    // already be back now and not only at the end.
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode())) << "while stopped";
    t.sendSignal(SIGCONT);
    // Nobody but the program itself can take raw mode again after SIGCONT; in line mode a single x
    // without Enter would not be delivered to it.
    ASSERT_TRUE(t.awaitRawMode()) << "not raw again after continuing";
    EXPECT_FALSE(t.awaitExit(300)) << "ended without a key: " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal) << "the key must not be echoed";
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

// Started as a session leader, the program is in an orphaned process group, where the system
// discards a stop: the wait must go on raw.
TEST_F(ConsoleTest, StopThatTheSystemDiscardsLeavesTheWaitRaw) {
    terminal t;
    t.useUnusualMode();
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.sendSignal(SIGTSTP);
    EXPECT_FALSE(t.awaitStopped(300)) << "stopped in an orphaned process group";
    // The mode must still differ from the one before the start. A run that gave the mode back for
    // a stop that then did not happen would be left waiting in line mode, with no SIGCONT to tell
    // it so.
    EXPECT_FALSE(sameMode(t.modeBefore(), t.mode())) << "the wait is no longer raw";
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal) << "the key must not be echoed";
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

TEST_F(ConsoleTest, ClosedStdoutFailsWhereNothingButTheTerminalCanBeOpened) {
    wiring w;
    w.closeStdout = true;
    w.withoutDevNull = true;
    terminal t;
    t.start(tree.path(), w);
    // Either event settles the matter: the run reaches its wait, or the surroundings it needs
    // cannot be made and it ends with wiringUnavailable, which skips the test below.
    ASSERT_TRUE(t.awaitRawMode() || t.exited()) << t.howItEnded();
    if (t.exited() && t.exitCode() == wiringUnavailable) {
        GTEST_SKIP() << "the program cannot have a /dev of its own here";
    }
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << shown(t.output());
    EXPECT_EQ(t.exitCode(), 1) << t.howItEnded();
    // The text after the colon is strerror of EBADF, which showHierarchy prints from firstError.
    // The clear and the message still reach the terminal, and the run still waits for its key
    // before it ends with 1.
    EXPECT_EQ(t.output(),
              clearSequence + "classtree: cannot write the listing: Bad file descriptor\r\n");
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro under -fsanitize=address. The tests that limit address space or stack skip
// themselves then, since the sanitizer needs more of both.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST_F(ConsoleTest, MemoryRunningOutDuringTheWalkGivesTheModeBack) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
    }
    // A name of a gigabyte, in a sparse file.
    const std::string huge = tree.at("HUGE.H");
    tree.write("HUGE.H", "class Huge {\nclass ");
    // Extending the file to 2^30 bytes adds a tail that reads as zero bytes and takes up no disk
    // space. The class name begun just before it runs on through all of that tail.
    check(truncate(huge.c_str(), off_t{1} << 30) == 0, "truncate " + huge);
    wiring w;
    // 256 MiB, a quarter of the length of the name, so the name cannot be held in memory as a
    // whole.
    w.addressSpaceLimit = 256ul << 20;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitExit()) << "did not end; shown " << shown(t.output());
    EXPECT_EQ(t.exitCode(), 1) << t.howItEnded();
    // There is no clear before the message: memory runs out during the walk, and showHierarchy
    // clears the console only after it.
    EXPECT_EQ(t.output(), "classtree: out of memory\r\n");
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

class ConsoleStackLimit : public ConsoleTest, public testing::WithParamInterface<unsigned long> {};

// Under a stack this small the run overflows it somewhere before the listing, the terminal
// database's library among the likely places; wherever it does, the terminal keeps its mode.
TEST_P(ConsoleStackLimit, RunThatOverflowsItsStackLeavesTheModeItFound) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizer's own stack needs more than these limits";
    }
    wiring w;
    // A type the database knows, so that the run also goes through the terminal library, which
    // takes its share of the small stack.
    w.term = "xterm-256color";
    // The parameter is in KiB; shifted by 10 it is in bytes, so 32 becomes 32768.
    w.stackLimit = GetParam() << 10;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    // It is open whether the run dies before it touches the terminal, after it, or not at all. So
    // the test awaits either the end or the first change of the local flags, and types a key only
    // for a run that is still there and reaches its wait.
    if (t.awaitCondition([&] { return t.exited() || t.mode().c_lflag != t.modeBefore().c_lflag; },
                         boundMs) &&
        !t.exited() && t.awaitRawMode()) {
        t.type("x");
    }
    ASSERT_TRUE(t.awaitExit()) << "did not end; shown " << shown(t.output());
    // Neither exit code nor signal is checked, because how the run ends depends on where the stack
    // gave out; only the mode has to be right in all cases.
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode())) << t.howItEnded();
}

INSTANTIATE_TEST_SUITE_P(KiB, ConsoleStackLimit, testing::Values(32ul, 48ul, 64ul, 96ul));

// Standard output goes to a file in both cases; the flags say which of the other two streams leave
// the terminal as well.
struct redirectCase {
    const char* name;
    bool stdinNull;
    bool stderrToFile;
};

void PrintTo(const redirectCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleRedirect : public ConsoleTest, public testing::WithParamInterface<redirectCase> {};

// Clearing and waiting must not depend on standard output being the terminal. In the second case
// none of the three streams is, and the program can reach it only as its controlling terminal.
TEST_P(ConsoleRedirect, FileGetsTheListingAloneAndTheTerminalIsStillClearedAndWaitedOn) {
    const redirectCase& c = GetParam();
    wiring w;
    w.stdinNull = c.stdinNull;
    w.stdoutPath = capture.at("stdout");
    if (c.stderrToFile) {
        w.stderrPath = capture.at("stderr");
    }
    terminal t;
    t.start(tree.path(), w);
    // The listing goes to the file, so there is no text to await on the terminal; raw mode is the
    // first sign that the run has come to its wait.
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    EXPECT_FALSE(t.awaitExit(300)) << "ended without a key: " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(readWholeFile(w.stdoutPath), baseListing);
    // The clear alone: no line of the listing may appear on the terminal too.
    EXPECT_EQ(t.output(), clearSequence);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Streams, ConsoleRedirect,
                         testing::Values(redirectCase{"StdinAndStderrOnTheTerminal", false, false},
                                         redirectCase{"OnlyTheControllingTerminal", true, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The expected text holds just the last line, the one with \xc3\xa9, because the other names come
// out the same in each locale tried on the terminal.
struct controlBytesCase {
    const char* name;
    bool toFile;
    const char* locale;
    std::string onTerminal; // the lines after Base's, as the terminal shows them
};

void PrintTo(const controlBytesCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleControlBytes : public ConsoleTest,
                            public testing::WithParamInterface<controlBytesCase> {};

TEST_P(ConsoleControlBytes, AreShownAsQuestionMarksOnTheTerminalOnlyAndKeptInAFile) {
    const controlBytesCase& c = GetParam();
    // The literals are broken after \x9b because a hex escape takes in every hex digit that
    // follows: the 7 of 7m would become part of the escape.
    tree.write("A.H", "class Base {\n"
                      "class Evil\x1b[31m : Base {\n"
                      "class Bell\x07\x08 : Base {\n"
                      "class Del\x7f : Base {\n"
                      "class Unit\x1f\x01 : Base {\n"
                      "class Tab\tName : Base {\n"
                      "class Csi\x9b"
                      "7m : Base {\n"
                      "class Utf\xc2\x9b?25l : Base {\n"
                      "class Cut\xe2\x82 : Base {\n"
                      "class Caf\xc3\xa9 : Base {\n");
    // What the file must hold: the names byte for byte. writeLine replaces bytes only when
    // shieldControls is set, and showHierarchy sets it only for a terminal.
    const std::string raw = "Base\n\tEvil\x1b[31m\n\tBell\x07\x08\n\tDel\x7f\n\tUnit\x1f\x01\n"
                            "\tTab\tName\n\tCsi\x9b"
                            "7m\n\tUtf\xc2\x9b?25l\n\tCut\xe2\x82\n\tCaf\xc3\xa9\n";
    // One question mark stands for each byte, not for each character. In UTF-8 \xc2\x9b is one
    // control character of two bytes and gives two, which with the question mark already in the
    // name makes three. A lone \x9b starts no character and gives one, and the cut-off \xe2\x82
    // gives two. In a one-byte locale shield judges the bytes singly and arrives at the same
    // result. The tab is printed because writeLine asks for tabs to be kept.
    const std::string onTerminal = "Base\r\n\tEvil?[31m\r\n\tBell??\r\n\tDel?\r\n\tUnit??\r\n"
                                   "\tTab\tName\r\n\tCsi?7m\r\n\tUtf???25l\r\n\tCut??\r\n" +
                                   c.onTerminal;
    wiring w;
    w.locale = c.locale;
    if (c.toFile) {
        w.stdoutPath = capture.at("stdout");
    }
    terminal t;
    t.start(tree.path(), w);
    if (!c.toFile) {
        // This is the last line of the listing, so once it has come the lines before it have come
        // too.
        ASSERT_TRUE(t.awaitOutput(c.onTerminal)) << shown(t.output());
    }
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    if (c.toFile) {
        EXPECT_EQ(readWholeFile(w.stdoutPath), raw);
        EXPECT_EQ(t.output(), clearSequence);
    } else {
        EXPECT_EQ(t.output(), clearSequence + onTerminal) << shown(t.output());
    }
}

// The character \xc3\xa9 is printable in UTF-8 and kept, while in the C locale neither byte is and
// two question marks appear. A locale the system does not know is expected to give the same as C.
INSTANTIATE_TEST_SUITE_P(
    Output, ConsoleControlBytes,
    testing::Values(controlBytesCase{"TerminalInUtf8", false, "C.UTF-8", "\tCaf\xc3\xa9\r\n"},
                    controlBytesCase{"TerminalInTheCLocale", false, "C", "\tCaf??\r\n"},
                    controlBytesCase{"TerminalInAnUnknownLocale", false, "xx_XX.NONE",
                                     "\tCaf??\r\n"},
                    controlBytesCase{"RedirectedToAFileInUtf8", true, "C.UTF-8", ""},
                    controlBytesCase{"RedirectedToAFileInTheCLocale", true, "C", ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The wiring is part of the case, but not the path for standard output: the capture directory
// belongs to the fixture and does not exist yet when the table of cases is built.
struct unwaitedCase {
    const char* name;
    wiring w;
    bool stdoutToFile;
};

void PrintTo(const unwaitedCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleUnwaited : public ConsoleTest, public testing::WithParamInterface<unwaitedCase> {};

// The program must end by itself here: no key is ever typed.
TEST_P(ConsoleUnwaited, NeitherClearsNorWaits) {
    const unwaitedCase& c = GetParam();
    // A copy, because the parameter is constant and this run's own path may have to be added.
    wiring w = c.w;
    if (c.stdoutToFile) {
        w.stdoutPath = capture.at("stdout");
    }
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitExit()) << "it waited; shown " << shown(t.output());
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded() << " (" << stoppedByTerminal
                               << ": stopped for using the terminal from the background)";
    if (c.stdoutToFile) {
        EXPECT_EQ(readWholeFile(w.stdoutPath), baseListing);
        // Not even the clear may show: with no wait to follow, the terminal is left alone
        // altogether.
        EXPECT_EQ(t.output(), "");
    } else {
        EXPECT_EQ(t.output(), baseOnTerminal);
    }
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// The program still has a terminal on its streams here, but not as its controlling one, and is
// expected neither to clear it nor to wait on it.
wiring noControllingTerminal() {
    wiring w;
    w.controlling = false;
    return w;
}

// The system stops a background job that reads from its terminal or changes its mode, by SIGTTIN
// or SIGTTOU. A run that tried to wait there would hang as a stopped job, so it must list and end.
wiring inTheBackground() {
    wiring w;
    w.background = true;
    return w;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ConsoleUnwaited,
    testing::Values(unwaitedCase{"NoControllingTerminal", noControllingTerminal(), true},
                    unwaitedCase{"StdoutATerminalButNotTheControllingOne", noControllingTerminal(),
                                 false},
                    unwaitedCase{"BackgroundJob", inTheBackground(), false},
                    unwaitedCase{"BackgroundJobRedirected", inTheBackground(), true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Reads what the terminal shows for that long, while the program goes on.
void keepReading(terminal& t, int ms) {
    // The condition is never met, so this lasts the full time. A plain sleep would leave the
    // output unread meanwhile.
    t.awaitCondition([] { return false; }, ms);
}

struct otherModeCase {
    const char* name;
    bool lineMode; // a shell's line mode, else a pager's mode that reads keys at once
};

void PrintTo(const otherModeCase& c, std::ostream* os) {
    *os << c.name;
}

// Here the mode to be left behind is not the one found at the start but the one somebody else set
// later.
class ConsoleOtherProgram : public ConsoleTest,
                            public testing::WithParamInterface<otherModeCase> {};

// Another program on the terminal (a second run, a pager) sets its mode while the program waits.
TEST_P(ConsoleOtherProgram, ModeSetDuringTheWaitIsTheOneLeftBehind) {
    const otherModeCase& c = GetParam();
    terminal t;
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    termios other = t.modeBefore();
    // The changed kill character marks this mode off from the one before the start, so the
    // comparison at the end shows which of the two was left behind.
    other.c_cc[VKILL] = 0x0b;
    if (!c.lineMode) {
        // Without ICANON a read gets bytes before a line end; VMIN 1 and VTIME 0 let it return
        // with the first byte and wait for that without a time limit.
        other.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        other.c_cc[VMIN] = 1;
        other.c_cc[VTIME] = 0;
    }
    t.setMode(other);
    // In line mode a key without Enter would not reach the program, so it has to take raw mode
    // again first. The pager's mode already hands over single keys, so there is nothing to await.
    if (c.lineMode) {
        ASSERT_TRUE(t.awaitRawMode()) << "went on waiting in line mode";
    }
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal) << "the key must not be echoed";
    // Restoring the mode saved at the start would overwrite what the other program set, and this
    // comparison would fail on the kill character.
    EXPECT_TRUE(sameMode(other, t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsoleOtherProgram,
                         testing::Values(otherModeCase{"LineMode", true},
                                         otherModeCase{"PagerMode", false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct endingCase {
    const char* name;
    bool firstEndsFirst;
};

void PrintTo(const endingCase& c, std::ostream* os) {
    *os << c.name;
}

// The two cases differ only in which run gets the first key, and so in which of them is the last
// to give the terminal back.
class ConsoleTwoRuns : public ConsoleTest, public testing::WithParamInterface<endingCase> {};

// As `xargs -P2` runs them: the second starts while the first waits raw, and takes that mode for
// the terminal's. The one that is to end second is stopped while the other reads its key.
TEST_P(ConsoleTwoRuns, LeaveTheTerminalInTheModeItHadBeforeTheFirstInEitherOrderOfEnding) {
    const endingCase& c = GetParam();
    wiring w;
    w.instances = 2;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "the first never waited; " << t.howItEnded();
    std::vector<pid_t> started = t.programs();
    ASSERT_EQ(started.size(), 1u);
    pid_t first = started[0];
    t.startAnother();
    const std::string both = clearSequence + baseOnTerminal + clearSequence + baseOnTerminal;
    ASSERT_TRUE(t.awaitOutput(both)) << shown(t.output());
    started = t.programs();
    ASSERT_EQ(started.size(), 2u);
    // The second run is whichever of the two is not the first, so the test does not depend on the
    // order in which programs() tells them.
    pid_t second = started[0] == first ? started[1] : started[0];
    pid_t ending = c.firstEndsFirst ? first : second;
    pid_t staying = c.firstEndsFirst ? second : first;

    // SIGSTOP cannot be caught, so the run has no chance to give the mode back as it does on
    // SIGTSTP. It just stands still, and the x can only go to the other one.
    kill(staying, SIGSTOP);
    ASSERT_TRUE(t.awaitCondition([&] { return stateOf(staying) == processState::stopped; }))
        << "not stopped";
    t.type("x");
    ASSERT_TRUE(t.awaitCondition([&] { return t.programEnded(ending); }))
        << "a key did not end the run that was not stopped";
    kill(staying, SIGCONT);
    // The run that ended may have put the terminal back under the one still waiting, which has to
    // notice this when it goes on and take raw mode again.
    ASSERT_TRUE(t.awaitRawMode()) << "the other run waits no longer raw";
    EXPECT_FALSE(t.programEnded(staying)) << "ended without a key of its own";
    t.type("y");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the other run";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), both) << "a key must not be echoed";
    // Compared with the mode before the first run. If the second run simply restored what it had
    // found, the terminal would be left raw when it ends last.
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Orders, ConsoleTwoRuns,
                         testing::Values(endingCase{"FirstEndsFirst", true},
                                         endingCase{"SecondEndsFirst", false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Holds the walk at the opening of HOLD.H, which declares nothing, while the test types.
class ConsoleDuringTheWalk : public ConsoleTest {
  protected:
    // The base's SetUp writes A.H. The hold is set before any program starts, since a walk that
    // had already passed HOLD.H could not be caught. A skip in SetUp keeps the test body from
    // running, so the bodies use the hold without checking it.
    void SetUp() override {
        ConsoleTest::SetUp();
        tree.write("HOLD.H", "");
        hold = std::make_unique<openHold>(tree.at("HOLD.H"));
        if (!hold->unavailable().empty()) {
            GTEST_SKIP() << hold->unavailable();
        }
    }

    // Types `keys` while the walk is held, and lets it go on once the terminal has surely taken
    // them in: it does so on its own time, which the generous margin covers.
    void typeDuringTheWalk(terminal& t, const std::string& keys) {
        // A failed assertion leaves only this helper; the test goes on, and its own await then
        // fails in turn.
        ASSERT_TRUE(hold->awaitOpen()) << "the walk never opened HOLD.H; " << t.howItEnded();
        // The walk is known to be under way here, so an empty output shows that the clear, too,
        // comes only after it.
        ASSERT_TRUE(t.output().empty()) << "shown before the walk ended: " << shown(t.output());
        t.type(keys);
        keepReading(t, 300);
        hold->release();
    }

    // A pointer because the hold is made in SetUp, once HOLD.H has been written.
    std::unique_ptr<openHold> hold;
};

class ConsoleWalkKey : public ConsoleDuringTheWalk, public testing::WithParamInterface<keyCase> {};

// Between the start and the wait the terminal must already keep keys for the program: neither echo
// them nor act on them as it does when a line is being edited.
TEST_P(ConsoleWalkKey, TypedDuringTheWalkEndsTheWaitAtOnceUnechoed) {
    const keyCase& c = GetParam();
    terminal t;
    if (c.unusualMode) {
        t.useUnusualMode();
    }
    t.start(tree.path());
    typeDuringTheWalk(t, c.bytes);
    ASSERT_TRUE(t.awaitExit()) << "the key typed during the walk did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal) << "the key must not be echoed";
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

// A terminal in its usual line mode would act on most of these instead of passing them on: \x7f
// erases a character, \x15 the line and \x17 a word, \x12 reprints, \x16 quotes the next key, \x04
// ends the input, \x13 and \x11 halt and resume the output. Each has to arrive as an ordinary key.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleWalkKey,
    testing::Values(keyCase{"Letter", "x"}, keyCase{"Enter", "\r"}, keyCase{"CursorUp", "\x1b[A"},
                    keyCase{"Backspace", "\x7f"}, keyCase{"CtrlH", "\x08"},
                    keyCase{"CtrlU", "\x15"}, keyCase{"CtrlW", "\x17"}, keyCase{"CtrlR", "\x12"},
                    keyCase{"CtrlV", "\x16"}, keyCase{"CtrlD", "\x04"}, keyCase{"CtrlS", "\x13"},
                    keyCase{"CtrlQ", "\x11"}, keyCase{"BackspaceFromUnusualMode", "\x7f", true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// During the walk Ctrl+C keeps its usual meaning and kills the run. In the wait the same byte is a
// key like the others and leads to exit code 0, as the CtrlC case of ConsoleKey checks.
TEST_F(ConsoleDuringTheWalk, CtrlCEndsTheRunBySigintAndGivesTheModeBack) {
    terminal t;
    t.useUnusualMode();
    t.start(tree.path());
    typeDuringTheWalk(t, "\x03");
    ASSERT_TRUE(t.awaitExit()) << "Ctrl+C did not end the run";
    EXPECT_EQ(t.termSignal(), SIGINT) << t.howItEnded();
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

TEST_F(ConsoleDuringTheWalk, CtrlZStopsWithTheModeGivenBackAndContinuingWalksOnToTheWait) {
    wiring w;
    w.foregroundJob = true;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    typeDuringTheWalk(t, "\x1a");
    ASSERT_TRUE(t.awaitStopped()) << "Ctrl+Z did not stop the run; " << t.howItEnded();
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode())) << "while stopped";
    t.sendSignal(SIGCONT);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited after continuing";
    // The \x1a was used up by the stop, so it must not be found as a key once the wait begins.
    EXPECT_FALSE(t.awaitExit(300)) << "ended without a key: " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// Whether to clear and to wait has to be decided when the walk is over, not at the start: this run
// begins in the foreground and finishes in the background.
TEST_F(ConsoleDuringTheWalk, StoppedAndContinuedInTheBackgroundListsWithoutAClearOrAWait) {
    wiring w;
    w.foregroundJob = true;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    typeDuringTheWalk(t, "\x1a");
    ASSERT_TRUE(t.awaitStopped()) << "Ctrl+Z did not stop the run; " << t.howItEnded();
    // Before SIGCONT, so that the run wakes up already in the background; the other way round it
    // could reach its wait as the foreground job.
    t.takeForegroundFromTheJob();
    t.sendSignal(SIGCONT);
    ASSERT_TRUE(t.awaitExit()) << "it waited in the background; shown " << shown(t.output());
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), baseOnTerminal);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

TEST_F(ConsoleTest, StoppedInTheWaitAndContinuedInTheBackgroundEnds) {
    wiring w;
    w.foregroundJob = true;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.sendSignal(SIGTSTP);
    ASSERT_TRUE(t.awaitStopped()) << "not stopped; " << t.howItEnded();
    t.takeForegroundFromTheJob();
    t.sendSignal(SIGCONT);
    ASSERT_TRUE(t.awaitExit()) << "it went on waiting in the background";
    // A run that cannot read a key any more ends as if it had got one, with code 0, because its
    // listing has been written in full.
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// A pager at the other end of the pipe may be taking the terminal during the walk.
TEST_F(ConsoleDuringTheWalk, PipedOutputLeavesTheTerminalInItsModeUntilTheWait) {
    const std::string pipePath = capture.at("pipe");
    check(mkfifo(pipePath.c_str(), 0600) == 0, "mkfifo " + pipePath);
    // O_NONBLOCK lets the reading end open although nobody writes yet. With a reader in place the
    // program's own opening of the pipe does not block either.
    int reader = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    check(reader >= 0, "open " + pipePath);
    wiring w;
    w.stdoutPath = pipePath;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    ASSERT_TRUE(hold->awaitOpen()) << "the walk never opened HOLD.H; " << t.howItEnded();
    // Looked at while the walk is held in HOLD.H. With a terminal as standard output the mode may
    // change this early; with a pipe it must not.
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode())) << "during the walk";
    hold->release();
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    char listing[256];
    // One read is enough: the program has ended, and the 14 bytes of baseListing are waiting in
    // the pipe, far fewer than the buffer holds.
    ssize_t n = read(reader, listing, sizeof listing);
    close(reader);
    // A failed read gives -1, which as a size would be enormous; it counts as an empty listing,
    // and the comparison fails.
    EXPECT_EQ(std::string(listing, n > 0 ? static_cast<std::size_t>(n) : 0), baseListing);
    EXPECT_EQ(t.output(), clearSequence);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// Bracketed paste goes with the raw mode: off whenever the terminal is given back, on again
// when the wait takes it again.
TEST_F(ConsoleTest, PastesAreBracketedOnlyWhileTheWaitHoldsTheTerminal) {
    const char* term = "xterm-256color";
    const std::string on = fromTheDatabase(term, "BE");
    const std::string off = fromTheDatabase(term, "BD");
    const std::string listed = fromTheDatabase(term, "clear") + baseOnTerminal;
    wiring w;
    w.term = term;
    // The stop needs a parent with job control, and that same parent reports the end of the run,
    // which is why an exit code is checked below and not a signal.
    w.foregroundJob = true;
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(listed + on)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.sendSignal(SIGTSTP);
    ASSERT_TRUE(t.awaitStopped()) << "not stopped; " << t.howItEnded();
    // The stop is seen in the state of the process; what it wrote just before may still be unread.
    t.drain();
    EXPECT_EQ(t.output(), listed + on + off) << "while stopped";
    t.sendSignal(SIGCONT);
    ASSERT_TRUE(t.awaitOutput(listed + on + off + on)) << shown(t.output());
    t.sendSignal(SIGTERM);
    ASSERT_TRUE(t.awaitExit()) << "SIGTERM did not end it";
    // The shell-like parent tells a job's signal as a shell does.
    EXPECT_EQ(t.exitCode(), 128 + SIGTERM) << t.howItEnded();
    // On and off come in pairs: one pair up to the stop, one from the continuing to SIGTERM. An
    // end by a signal must switch the brackets off too, or the shell would be left with them.
    EXPECT_EQ(t.output(), listed + on + off + on + off);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// The bytes of one paste or click, cut where the pause falls. A null term leaves TERM unset.
struct partsCase {
    const char* name;
    std::vector<std::string> parts; // typed 150 ms apart
    const char* term = nullptr;
};

void PrintTo(const partsCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleParts : public ConsoleTest, public testing::WithParamInterface<partsCase> {};

// A paste over a slow link, or a click whose release comes after its press: far apart for the
// quiet rule, well within the bound for the end of a paste or a release.
TEST_P(ConsoleParts, ArriveLateAndAreReadWhole) {
    const partsCase& c = GetParam();
    std::string pasteOn;
    std::string pasteOff;
    if (c.term != nullptr) {
        pasteOn = fromTheDatabase(c.term, "BE");
        pasteOff = fromTheDatabase(c.term, "BD");
        // Without brackets a late part of a paste could not be told from new typing, and the case
        // would test nothing.
        ASSERT_FALSE(pasteOn.empty()) << c.term << " brackets no paste";
    }
    std::string clear = c.term != nullptr ? fromTheDatabase(c.term, "clear") : clearSequence;
    wiring w;
    w.term = c.term;
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal + pasteOn)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
        if (i > 0) {
            // Three times the quiet gap of 50 ms. So the run cannot go by silence alone: it has to
            // know from the start mark or the press that more is to come.
            keepReading(t, 150);
        }
        t.type(c.parts[i]);
    }
    ASSERT_TRUE(t.awaitExit()) << "did not end";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), clear + baseOnTerminal + pasteOn + pasteOff) << shown(t.output());
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

// PasteSplitInItsMarks cuts both marks in two, so they have to be recognised across separate
// reads. In X10CtrlClickOfTheRightButton the 2 is 50, less 32 is 18: 16 for Ctrl and 2 for the
// right button; the 3 is 19, the same with a release; ( and * are column 8 and row 10.
INSTANTIATE_TEST_SUITE_P(
    Late, ConsoleParts,
    testing::Values(partsCase{"PasteInTwoParts",
                              {"\x1b[200~echo one\recho", " two\recho three\r\x1b[201~"},
                              "xterm-256color"},
                    partsCase{"PasteSplitInItsMarks",
                              {"\x1b[20", "0~echo one\r\x1b[2", "01~"},
                              "tmux-256color"},
                    partsCase{"PasteInThreeParts",
                              {"\x1b[200~echo one\r", "echo two\r", "echo three\r\x1b[201~"},
                              "xterm-256color"},
                    partsCase{"X10Click", {"\x1b[M !!", "\x1b[M#!!"}},
                    partsCase{"X10ClickSplitInItsReports", {"\x1b[M ", "!!\x1b[M#", "!!"}},
                    partsCase{"X10CtrlClickOfTheRightButton", {"\x1b[M2(*", "\x1b[M3(*"}},
                    partsCase{"SgrClick", {"\x1b[<0;10;5M", "\x1b[<0;10;5m"}},
                    partsCase{"SgrClickSplitInItsReport", {"\x1b[<2;10", ";5M\x1b[<2;1", "0;5m"}},
                    partsCase{"SgrClickOnAPasteTerminal",
                              {"\x1b[<0;10;5M", "\x1b[<0;10;5m"},
                              "xterm-256color"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Unlike a partsCase, the pause here is shorter than the quiet gap, so the second part must be
// taken in without any mark that announces it.
struct splitCase {
    const char* name;
    std::string first;
    std::string rest; // typed a moment after the first part, well within the quiet gap
};

void PrintTo(const splitCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleSplitKey : public ConsoleTest,
                        public testing::WithParamInterface<std::tuple<splitCase, const char*>> {};

// A key whose bytes a slow link delivers apart: the rest comes within the quiet gap of 50 ms
// and must be read with the key, not left for the shell. The test's own two writes must come
// within 40 ms of each other to show it; on a machine too loaded for that, it tries again.
TEST_P(ConsoleSplitKey, RestThatComesWithinTheGapIsReadWithTheKey) {
    const splitCase& c = std::get<0>(GetParam());
    wiring w;
    w.term = std::get<1>(GetParam());
    const auto within = std::chrono::milliseconds(40);
    // Every attempt has a terminal and a run of its own, because an abandoned run has already been
    // given the first part of its key.
    for (int attempt = 0; attempt < 5; ++attempt) {
        terminal t;
        t.start(tree.path(), w);
        ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
        ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
        t.type(c.first);
        clockType::time_point typed = clockType::now();
        keepReading(t, 20);
        clockType::duration apart = clockType::now() - typed;
        // The pause asked for is 20 ms and up to 40 is accepted, which leaves 10 ms below the gap
        // for the program to see the second part. A longer pause would say something about the
        // machine, not about the program.
        if (apart >= within) {
            continue;
        }
        t.type(c.rest);
        ASSERT_TRUE(t.awaitExit()) << "the key did not end the wait";
        EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
        EXPECT_EQ(t.output(), shownForARun(w.term));
        EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
        EXPECT_EQ(t.leftoverInput(), "")
            << "left for the shell, typed " << inMs(apart) << " ms after the first part";
        return;
    }
    // Reached only when all five attempts were too slow, so the test is skipped and does not count
    // as failed.
    GTEST_SKIP() << "the machine was too loaded to type the two parts within " << within.count()
                 << " ms of each other";
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ConsoleSplitKey,
    testing::Combine(testing::Values(splitCase{"CursorUpAfterItsEscape", "\x1b", "[A"},
                                     splitCase{"F5InItsSequence", "\x1b[1", "5~"},
                                     splitCase{"AltXAfterItsEscape", "\x1b", "x"},
                                     splitCase{"EAcuteInItsBytes", "\xc3", "\xa9"}),
                     testing::Values(nullptr, "xterm-256color")),
    [](const auto& testInfo) {
        const char* term = std::get<1>(testInfo.param);
        return std::string(std::get<0>(testInfo.param).name) +
               (term == nullptr ? "" : "OnXterm256Color");
    });

// Input that goes on without a pause, and how soon the run has to end in spite of it.
struct heldCase {
    const char* name;
    std::string first;    // the key, or what starts a paste or a click
    std::string repeated; // sent every 30 ms after it, as a key held down repeats
    const char* term = nullptr;
    // The run has ended within this of the first bytes, though they still come: the drain
    // gives up after one second, or after two while a paste or a click is under way.
    std::chrono::milliseconds within = std::chrono::milliseconds(2500);
};

void PrintTo(const heldCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleHeldInput : public ConsoleTest, public testing::WithParamInterface<heldCase> {};

// Input that never pauses for the quiet gap must not hold up the end for as long as it comes.
TEST_P(ConsoleHeldInput, EndsTheWaitWhileItStillComes) {
    const heldCase& c = GetParam();
    // Longer than the largest limit in the table, 3500 ms, so a run that input can hold up is
    // still being fed when its limit passes.
    const auto streamFor = std::chrono::milliseconds(5000);
    wiring w;
    w.term = c.term;
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    clockType::time_point typed = clockType::now();
    t.type(c.first);
    bool ended = false;
    while (!ended && clockType::now() - typed < streamFor) {
        // Does two jobs: it looks for the end and spaces out the repeats. At 30 ms each repeat
        // falls inside the quiet gap of 50 ms, so the drain sees no silence.
        ended = t.awaitCondition([&] { return t.exited(); }, 30);
        if (!ended) {
            t.type(c.repeated);
        }
    }
    clockType::duration took = clockType::now() - typed;
    // The input has stopped by now, so a run that was merely held up ends here and fails the next
    // check instead; only one that hangs for good fails this one.
    ASSERT_TRUE(t.awaitExit()) << "did not end once the input stopped";
    EXPECT_TRUE(ended) << "still waiting " << inMs(took) << " ms after the first bytes";
    EXPECT_LT(took, c.within) << "ended " << inMs(took) << " ms after the first bytes";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

// The limits are the time after which the drain gives up plus 1500 ms to spare: 1000 and 1500 for
// a held key, 2000 and 1500 for a paste or drag without an end.
INSTANTIATE_TEST_SUITE_P(Streams, ConsoleHeldInput,
                         testing::Values(heldCase{"KeyHeldDown", "x", "x"},
                                         heldCase{"CursorKeyHeldDown", "\x1b[A", "\x1b[A"},
                                         heldCase{"PasteThatNeverEnds", "\x1b[200~echo ", "x",
                                                  "xterm-256color",
                                                  std::chrono::milliseconds(3500)},
                                         heldCase{"DragThatNeverEnds", "\x1b[M !!", "\x1b[M@!!",
                                                  nullptr, std::chrono::milliseconds(3500)}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Input still queued when the drain gives up must not reach the shell. The run is stopped in
// the drain until its limit has passed, and continued with a burst queued.
TEST_F(ConsoleTest, InputQueuedWhenTheDrainGivesUpIsDropped) {
    terminal t;
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.type("x");
    // A key held down keeps the drain reading.
    for (int i = 0; i < 10; ++i) {
        keepReading(t, 30);
        t.type("x");
    }
    t.sendSignal(SIGSTOP);
    ASSERT_TRUE(t.awaitStopped()) << "not stopped; " << t.howItEnded();
    // Longer than the drain's limit of one second, so the limit has passed before the run goes on,
    // whatever time it had already used.
    keepReading(t, 1500);
    t.type(std::string(2000, 'y'));
    t.sendSignal(SIGCONT);
    ASSERT_TRUE(t.awaitExit()) << "did not end once continued";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    std::string left = t.leftoverInput();
    // The message gives the number of bytes and only the first 16 of them, since up to 2000 may be
    // left.
    EXPECT_TRUE(left.empty()) << left.size() << " bytes left for the shell, from "
                              << shown(left.substr(0, 16));
}

// Runs that wait on the terminal at once, as `xargs -P6` runs them, all see each key arrive; only
// the one that reads it may end. Another that it ended too would end as soon as that one, so a
// moment after it is long enough to see it.
TEST_F(ConsoleTest, RunsWaitingAtOnceEachEndByAKeyOfTheirOwn) {
    const int count = 6;
    wiring w;
    w.instances = count;
    terminal t;
    t.useUnusualMode();
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode()) << "the first never waited; " << t.howItEnded();
    std::string listed = clearSequence + baseOnTerminal;
    for (int i = 1; i < count; ++i) {
        t.startAnother();
        // Each run must have listed before the next is started. Side by side their outputs could
        // mix, and the exact comparison with all the listings would not hold.
        ASSERT_TRUE(t.awaitOutput(listed + clearSequence + baseOnTerminal)) << shown(t.output());
        listed += clearSequence + baseOnTerminal;
    }
    std::vector<pid_t> runs = t.programs();
    ASSERT_EQ(runs.size(), std::size_t(count));
    // Counts afresh at every call, because awaitCondition asks it again and again while the runs
    // end.
    auto ended = [&] {
        int n = 0;
        for (pid_t run : runs) {
            n += t.programEnded(run) ? 1 : 0;
        }
        return n;
    };
    // The last goes on from its listing to its wait.
    keepReading(t, 200);
    ASSERT_EQ(ended(), 0) << "a run ended without a key";

    for (int key = 1; key < count; ++key) {
        t.type(std::string(1, static_cast<char>('a' + key)));
        // At least, not exactly: if a key ended two runs at once, equality might not be seen in
        // passing. The exact count is checked after the pause below.
        ASSERT_TRUE(t.awaitCondition([&] { return ended() >= key; }))
            << "key " << key << " ended no run";
        keepReading(t, 300);
        ASSERT_EQ(ended(), key) << "key " << key << " ended more than one run";
    }
    // Keys 1 to 5, the letters b to f, have ended five runs, so the sixth is left for this one.
    t.type("z");
    ASSERT_TRUE(t.awaitExit()) << "the last key did not end the last run";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), listed) << "a key must not be echoed";
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

} // namespace
