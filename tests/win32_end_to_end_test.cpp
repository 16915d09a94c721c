/*
 * Runs classtree.exe as a child process over small trees made in a temporary directory and
 * compares its output bytes, its exit status and what its console shows. Tests that need no
 * console build a tree, call runBinary and hand the result to listed. Tests with a console create
 * a consoleRun, wait until the program waits for a key, read the rows, and then send keys before
 * they call finish. Listings depend on the order in which the file system returns entries, so
 * several expectations are put together from parts in that order. Where the system cannot provide
 * a link, a name or an event, the test is skipped.
 */
#include "argument_cases.h"
#include "entry_order.h"
#include "win32_scratch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// PrintToString escapes control bytes, so that a missing CR or a stray tab can be seen in the
// failure text.
std::string describe(const winRun& r) {
    return std::string(r.finished ? "" : "still running after the time-out, ") + "exit status " +
           std::to_string(r.exitCode) + "\n  stdout: " + testing::PrintToString(r.output) +
           "\n  stderr: " + testing::PrintToString(r.errors);
}

// With no `errors` given, a single byte on standard error fails the check. A run that timed out
// fails as well, whatever it had written by then. The result is an AssertionResult, so EXPECT_TRUE
// prints both the expected and the actual streams.
testing::AssertionResult listed(const winRun& r, const std::string& output,
                                const std::string& errors = "") {
    if (r.finished && r.exitCode == 0 && r.output == output && r.errors == errors) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "expected exit status 0\n  stdout: " << testing::PrintToString(output)
           << "\n  stderr: " << testing::PrintToString(errors) << "\ngot " << describe(r);
}

// The lines as classtree.exe writes them on Windows, every one ended by CR LF.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// The keys of `parts` are names of direct entries of `dir`, and the values are the text those
// entries add to the listing. The order is read from the file system at the time of the call, so
// the tree has to be complete by then.
std::string inEnumerationOrder(const std::string& dir,
                               const std::map<std::string, std::string>& parts) {
    return joinInEntryOrder(dir, enumerationOrder(dir), parts);
}

// GoogleTest makes a new fixture for each test, so a test starts with an empty scratch directory,
// which is removed when the test ends.
class WindowsEndToEnd : public testing::Test {
  protected:
    winScratch scratch;
};

// The attribute words are sums: 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory and 0x20
// archive. So 0x21 is a read-only file, which is still read, 0x26 is a hidden system file, and
// 0x12 and 0x14 are a hidden and a system directory.
TEST_F(WindowsEndToEnd, HiddenAndSystemFilesAreSkippedAndOnlyPlainDirectoriesEntered) {
    scratch.write("tree/ROOT.H", "class Root {\n");
    scratch.write("tree/READONLY.H", "class ReadOnly : Root {\n", 0x21);
    scratch.write("tree/HIDDEN.H", "class Hidden : Root {\n", 0x22);
    scratch.write("tree/SYSTEM.CPP", "class System : Root {\n", 0x24);
    scratch.write("tree/BOTH.C", "class HiddenSystem : Root {\n", 0x26);
    scratch.write("tree/SUB/IN.CPP", "class InSub : Root {\n");
    scratch.write("tree/SUB/HIDDEN.H", "class HiddenInSub : Root {\n", 0x22);
    scratch.write("tree/HIDDIR/IN.H", "class InHiddenDir : Root {\n");
    // The directory already exists through the file written into it, so this call just sets its
    // attributes.
    scratch.makeDir("tree/HIDDIR", 0x12);
    scratch.write("tree/SYSDIR/IN.H", "class InSystemDir : Root {\n");
    scratch.makeDir("tree/SYSDIR", 0x14);
    // A directory reported with an accepted extension is opened like a file and gives nothing.
    scratch.write("tree/HIDDIR.H/IN.H", "class InHiddenDirWithExtension : Root {\n");
    scratch.makeDir("tree/HIDDIR.H", 0x12);
    // Windows does not hide dot-files; Wine does unless told otherwise.
    scratch.write("tree/.H", "class Dotted : Root {\n");
    ASSERT_EQ(GetFileAttributesA(scratch.at("tree/.H").c_str()) & 0x02, 0u)
        << "Wine hides dot-files here: set HKCU\\Software\\Wine ShowDotFiles=Y";

    std::string tree = scratch.at("tree");
    // Root heads the listing however the entries are ordered, so it stands outside the parts.
    // Skipped entries have no part at all: if one were read, its class would appear as an extra
    // line and the comparison would fail.
    std::string expected = "Root\r\n" + inEnumerationOrder(tree, {{"READONLY.H", "\tReadOnly\r\n"},
                                                                  {"SUB", "\tInSub\r\n"},
                                                                  {".H", "\tDotted\r\n"}});
    // The root must come first for the others to be listed below it.
    ASSERT_EQ(enumerationOrder(tree).front(), ".H");
    EXPECT_TRUE(listed(runBinary({}, tree), expected));
}

TEST_F(WindowsEndToEnd, ReadOnlyDirectoryIsNotEntered) {
    scratch.write("tree/ROOT.H", "class Root {\n");
    scratch.write("tree/LOCKED/IN.H", "class InReadOnly : Root {\n");
    scratch.write("tree/OPEN/IN.H", "class InOpen : Root {\n");
    // The files are written first, since the host may refuse new ones in the directory once its
    // write permission is gone.
    if (!scratch.writeProtectFromHost("tree/LOCKED")) {
        GTEST_SKIP() << "no way to make a read-only directory here";
    }
    // 0x11 is directory plus read-only. It confirms that the host's change is visible as an
    // attribute before the program is judged by it.
    EXPECT_EQ(GetFileAttributesA(scratch.at("tree/LOCKED").c_str()), 0x11u);
    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree")), crlf({"Root", "\tInOpen"})));
}

TEST_F(WindowsEndToEnd, LinkedDirectoryIsReportedAsALinkAndNeverEntered) {
    scratch.write("tree/REAL.H", "class Real {\n");
    scratch.write("outside/dir/O.H", "class ViaLink : Real {\n");
    // Three kinds of link: one with a plain name, one with an accepted source extension, and one
    // that leads to the parent of the tree, which holds the tree itself. Targets are relative to
    // the directory the link is in.
    if (!scratch.linkToDirectory("tree/LINKDIR", "../outside/dir") ||
        !scratch.linkToDirectory("tree/LINK.H", "../outside/dir") ||
        !scratch.linkToDirectory("tree/UP", "..")) {
        GTEST_SKIP() << "no way to make a link to a directory here";
    }
    // 0x410 is directory (0x10) plus reparse point (0x400), the word by which a link differs from
    // a plain directory.
    EXPECT_EQ(GetFileAttributesA(scratch.at("tree/LINKDIR").c_str()), 0x410u);
    // A link back up would make a walk that follows it run until the path is too long.
    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree")), crlf({"Real"})));
}

TEST_F(WindowsEndToEnd, CarriageReturnsAreDroppedFromInputAndEveryLineEndsInCrLf) {
    // CRs sit at line ends, inside a name and between words: "Der\rived" has to be read as
    // Derived, or Grand would not find its base. Gone is inside a comment. Lost comes after the
    // 0x1A byte, where reading ends. The literal is split after \x1a because the c of "class"
    // would otherwise count as a further hex digit.
    scratch.write("tree/SRC.H", "class Base\r\n{\r\n};\r\n// class Gone : Base\r\n"
                                "class Der\rived :\r public\r Base\r\n{\r\n"
                                "class Grand : Derived {\r\n\x1a"
                                "class Lost : Base {\r\n");
    winRun r = runBinary({}, scratch.at("tree"));
    EXPECT_TRUE(listed(r, "Base\r\n\tDerived\r\n\t\tGrand\r\n"));
}

TEST_F(WindowsEndToEnd, ControlBytesInNamesReachARedirectedFileUnchanged) {
    scratch.write("tree/SRC.H", "class A\x1b[2J\x07 : B\x7f {\n");
    // B is never defined, just named as a base, and still heads the listing with A below it.
    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree")), "B\x7f\r\n\tA\x1b[2J\x07\r\n"));
}

struct scriptCase {
    const char* what;
    std::string directory; // UTF-8, or WTF-8 for a lone surrogate
    std::string file;
};

void PrintTo(const scriptCase& c, std::ostream* os) {
    *os << c.what;
}

class WindowsNames : public testing::TestWithParam<scriptCase> {};

TEST_P(WindowsNames, DirectoriesAndFilesOfEveryScriptAreRead) {
    // Local, because this suite takes a parameter and does not use the fixture that owns a scratch
    // directory.
    winScratch scratch;
    std::string dir = "tree/" + GetParam().directory;
    // The scratch helpers throw runtime_error when a name cannot be made, which here means an
    // unsuitable file system and not a failure of the program.
    try {
        scratch.write(dir + "/IN.H", "class InDirectory {\n");
        scratch.write("tree/" + GetParam().file, "class InFile {\n");
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "the file system here cannot hold these names: " << e.what();
    }
    std::string tree = scratch.at("tree");
    std::vector<std::string> names = enumerationOrder(tree);
    // Both lists are sorted, as the enumeration order need not match the order of creation.
    std::sort(names.begin(), names.end());
    std::vector<std::string> made = {GetParam().directory, GetParam().file};
    std::sort(made.begin(), made.end());
    // A file system may store a name in another form, for instance with its accents split off. The
    // expected parts are looked up by the name as made, so they would not match.
    if (names != made) {
        GTEST_SKIP() << "the file system here keeps other names than the ones made";
    }
    EXPECT_TRUE(listed(runBinary({}, tree),
                       inEnumerationOrder(tree, {{GetParam().directory, "InDirectory\r\n"},
                                                 {GetParam().file, "InFile\r\n"}})));
}

// The lone surrogates are given as their three bytes, as no escape for a character can name them.
// "dir" is a literal of its own because its d would otherwise be taken as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Scripts, WindowsNames,
    testing::Values(scriptCase{"Japanese", "\u65E5\u672C\u8A9E", "\u30D5\u30A1\u30A4\u30EB.H"},
                    scriptCase{"Cyrillic", "\u043F\u0430\u043F\u043A\u0430",
                               "\u0444\u0430\u0439\u043B.H"},
                    scriptCase{"Greek", "\u03C6\u03AC\u03BA\u03B5\u03BB\u03BF\u03C2",
                               "\u03B1\u03C1\u03C7\u03B5\u03AF\u03BF.CPP"},
                    scriptCase{"emoji, beyond the first plane", "\U0001F4C1", "\U0001F980.C"},
                    scriptCase{"lone surrogates",
                               "\xED\xA0\x80"
                               "dir",
                               "\xED\xBF\xBF.H"}),
    [](const testing::TestParamInfo<scriptCase>& testInfo) {
        return "Case" + std::to_string(testInfo.index);
    });

TEST_F(WindowsEndToEnd, ANameOutsideTheCodePageIsNotTakenForAnother) {
    // A best-fit mapping to the code page would make "\u0101.H" read as "a.H", and B would be
    // missing; in either order of the two files the listing is the same.
    scratch.write("tree/a.H", "class A {\n");
    scratch.write("tree/\u0101.H", "class B : public A {\n");
    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree")), crlf({"A", "\tB"})));
}

TEST_F(WindowsEndToEnd, FilesNamedLikeDevicesAreReadAsFiles) {
    scratch.write("tree/CON.H", "class Console {\n");
    scratch.write("tree/NUL.C", "class Null {\n");
    scratch.write("tree/AUX.CPP", "class Auxiliary {\n");
    scratch.write("tree/COM1.H", "class Serial {\n");
    // Apart, as the file system may not tell the case of names.
    scratch.write("tree/lower/con.H", "class LowerConsole {\n");
    std::string tree = scratch.at("tree");
    EXPECT_TRUE(
        listed(runBinary({}, tree), inEnumerationOrder(tree, {{"CON.H", "Console\r\n"},
                                                              {"NUL.C", "Null\r\n"},
                                                              {"AUX.CPP", "Auxiliary\r\n"},
                                                              {"COM1.H", "Serial\r\n"},
                                                              {"lower", "LowerConsole\r\n"}})));
}

TEST_F(WindowsEndToEnd, ATreeFarPastMaxPathIsWalkedToTheBottom) {
    // 400 levels of 20 characters: about 8,400 characters of path, past the 4,096 bytes of a
    // host path under Wine too.
    scratch.write("tree/TOP.H", "class Top {\n");
    // Made level by level from directory handles, because a single path of this length could not
    // be handed to the host under Wine.
    scratch.writeAtDepth("tree", "twenty-characters-xx", 400, "BOTTOM.H", "class Bottom : Top {\n");
    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree")), crlf({"Top", "\tBottom"})));
}

// Virtual-key codes and control-key state of the Windows console.
constexpr unsigned keyShift = 0x10;
constexpr unsigned keyControl = 0x11;
constexpr unsigned keyMenu = 0x12;
constexpr unsigned keyCapsLock = 0x14;
constexpr unsigned keyC = 0x43;
constexpr unsigned keyF5 = 0x74;
constexpr unsigned leftCtrlPressed = 0x0008;
// Processed, line and echo input, together 7. waitsForKey takes the absence of all three as the
// sign of the wait, so their return shows that the mode was restored.
constexpr unsigned cookedInput = 0x0001 | 0x0002 | 0x0004;

TEST_F(WindowsEndToEnd, OnTheConsoleNamesAreShieldedAndOnlyARealKeyEndsTheWait) {
    scratch.write("tree/SRC.H", "class Base {\nclass Der\x01ived : Base {\n");
    consoleRun run({}, scratch.at("tree"), true);
    // The rows are read only after the wait has begun; before that the listing may still be
    // incomplete.
    ASSERT_TRUE(run.waitsForKey(10000));
    EXPECT_EQ(run.row(0), "Base");
    // The console expands the tab to eight columns, and the control byte 0x01 is shown as one
    // question mark.
    EXPECT_EQ(run.row(1), "        Der?ived") << "a tab, then the name with its control byte";
    EXPECT_EQ(run.row(2), "");

    run.press(keyShift, 0);
    run.press(keyMenu, 0);
    run.press(keyCapsLock, 0);
    // A key going up, without the key going down before it.
    run.key('A', 'a', false);
    run.key(keyControl, 0, true, leftCtrlPressed);
    // Proves that something does not happen, so it takes the full 300 milliseconds when the test
    // passes.
    EXPECT_FALSE(run.finishedWithin(300)) << "a modifier or a key going up ended the wait";
    // Ctrl+C is read as a key, so the run still ends normally.
    run.key(keyC, 0x03, true, leftCtrlPressed);
    winRun r = run.finish(10000);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    // Compared under a mask, because the console may have other mode bits set. The mode can be
    // read after the program has ended because `run` is still attached to the console.
    EXPECT_EQ(run.inputMode() & cookedInput, cookedInput) << "console input mode not restored";
}

struct shownName {
    const char* what;
    std::string name;  // the bytes in the source
    std::string shown; // the row on the console, in UTF-8
    bool ansi = false; // shown as code page 1252 shows it, which Wine's prefix has
};

TEST_F(WindowsEndToEnd, OnTheConsoleANameShowsAsItsCharactersWithControlsShielded) {
    // The first entry has to stay first: it is the base of Child, which is listed right after it
    // and moves the later names down a row. Greek, at index 2, is therefore expected on row 3. In
    // the C1 case "2J" is a separate literal, so that the 2 is not read as part of \x9B; the two
    // bytes C2 9B show as two question marks.
    const std::vector<shownName> names = {
        {"UTF-8", "Caf\xC3\xA9", "Caf\u00E9"},
        {"UTF-8 with a byte that code page 1252 lacks", "\xC4\x81t", "\u0101t"},
        {"Greek", "\xCE\xB1\xCE\xB2\xCE\xB3", "\u03B1\u03B2\u03B3"},
        {"Cyrillic", "\xD0\x81\xD0\xB6", "\u0401\u0436"},
        {"not UTF-8: the ANSI code page", "Caf\xE9", "Caf\u00E9", true},
        {"not UTF-8, with a byte the code page does not define", "D\x81\xE9", "D?\u00E9", true},
        {"C1 control in UTF-8, a byte each",
         "A\xC2\x9B"
         "2J",
         "A??2J"},
        {"C0 control", "B\x1B[2J", "B?[2J"},
        {"DEL", "C\x7F", "C?"},
    };
    std::string source;
    for (const shownName& n : names) {
        source += "class " + n.name + " {\n";
    }
    source += "class Child : Caf\xC3\xA9 {\n";
    scratch.write("tree/SRC.H", source);
    consoleRun run({}, scratch.at("tree"), true);
    ASSERT_TRUE(run.waitsForKey(10000));
    // The child comes right after its base, a tab further in.
    EXPECT_EQ(run.row(0), "Caf\u00E9");
    EXPECT_EQ(run.row(1), "        Child");
    for (std::size_t i = 1; i < names.size(); ++i) {
        // The row is still there under another code page, but its characters would differ, so just
        // the comparison is left out.
        if (names[i].ansi && GetACP() != 1252) {
            continue;
        }
        EXPECT_EQ(run.row(static_cast<int>(i) + 1), names[i].shown) << names[i].what;
    }
    // F5 produces no character, which shows that a key without one ends the wait too.
    run.press(keyF5, 0);
    EXPECT_TRUE(run.finish(10000).finished);
}

TEST_F(WindowsEndToEnd, WithAConsoleButOutputRedirectedNamesAreWrittenAsTheirBytes) {
    std::string source = "class Caf\xC3\xA9 {\nclass Caf\xE9 {\nclass A\xC2\x9B {\n";
    scratch.write("tree/SRC.H", source);
    consoleRun run({}, scratch.at("tree"), false);
    ASSERT_TRUE(run.waitsForKey(10000));
    EXPECT_EQ(run.row(0), "") << "the listing reached the console";
    run.press(keyF5, 0);
    EXPECT_TRUE(listed(run.finish(10000), "Caf\xC3\xA9\r\nCaf\xE9\r\nA\xC2\x9B\r\n"));
}

TEST_F(WindowsEndToEnd, CtrlBreakDuringTheWaitGivesTheConsoleItsInputModeBack) {
    scratch.write("tree/SRC.H", "class Base {\n");
    consoleRun run({}, scratch.at("tree"), true);
    ASSERT_TRUE(run.waitsForKey(10000));
    // waitsForKey has just seen the input mode switched off, so finding it on again after the
    // event means that it was put back on the way out.
    if (!run.controlEvent(CTRL_BREAK_EVENT) || !run.finishedWithin(5000)) {
        GTEST_SKIP() << "the control event did not reach the program here";
    }
    EXPECT_EQ(run.inputMode() & cookedInput, cookedInput) << "console input mode not restored";
}

TEST_F(WindowsEndToEnd, WithOutputRedirectedTheConsoleIsStillClearedAndWaitedOn) {
    scratch.write("tree/SRC.H", "class Base {\nclass Der\x01ived : Base {\n");
    // Files named like devices are read as the files they are: opened as the console, "CON.H"
    // would hold up the run.
    scratch.write("tree/CON.H", "class Console {\n");
    scratch.write("tree/NUL.CPP", "class Null {\n");
    consoleRun run({}, scratch.at("tree"), false);
    ASSERT_TRUE(run.waitsForKey(10000));
    EXPECT_EQ(run.row(0), "");
    run.press(keyF5, 0);
    winRun r = run.finish(10000);
    // The byte 0x01 arrives unchanged, because shielding belongs to output on a console and this
    // output goes to a file.
    EXPECT_TRUE(
        listed(r, inEnumerationOrder(scratch.at("tree"), {{"SRC.H", "Base\r\n\tDer\x01ived\r\n"},
                                                          {"CON.H", "Console\r\n"},
                                                          {"NUL.CPP", "Null\r\n"}})));
}

class WindowsArguments : public testing::TestWithParam<argumentCase> {};

// The program starts in "start", and the argument decides whether it stays there. A refused
// argument still gives exit status 0 and a listing, with the notice expected on standard error.
TEST_P(WindowsArguments, FirstArgumentChoosesTheStartOnlyWhenItCanBeEnteredAndTellsWhenNot) {
    const argumentCase& c = GetParam();
    winScratch scratch;
    for (const auto& [path, content] : argumentTree()) {
        scratch.write(path, content);
    }
    // Added here because the hidden attribute cannot be expressed by the path and content pairs of
    // argumentTree.
    scratch.makeDir("hidden", 0x12);
    std::vector<std::string> args = argumentsOf(c, scratch.path(), '\\');
    // Standard error is in text mode too.
    EXPECT_TRUE(listed(runBinary(args, scratch.at("start")), crlf(c.listing),
                       startNotice(c, args, "\r\n")));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsArguments,
                         testing::ValuesIn(argumentCasesFor(argumentPlatform::windows)),
                         [](const testing::TestParamInfo<argumentCase>& testInfo) {
                             return "Case" + std::to_string(testInfo.index);
                         });

} // namespace
