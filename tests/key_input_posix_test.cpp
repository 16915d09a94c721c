/*
 * Feeds terminal bytes to an `inputFollower` and checks whether it reports input still under way:
 * a paste not yet closed, a mouse report cut short, or a button press whose release has not come.
 * `FollowedInput` checks the answer at the end of an input, with and without paste marks, and cuts
 * the bytes in different places, since a read may stop anywhere. `FollowedPrefix` checks the
 * answer after every single byte. Both take their cases from tables, and each run starts with a
 * new follower, because a follower keeps state from one call to the next.
 */
#include "platform/key_input_posix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The marks an xterm sends around a bracketed paste.
const std::string pasteStart = "\x1b[200~";
const std::string pasteEnd = "\x1b[201~";
const std::string noMark;

// Unprintable bytes come out as escapes, so a failure message shows a sequence instead of sending
// it to the terminal.
std::string shown(const std::string& bytes) {
    return testing::PrintToString(bytes);
}

struct followed {
    bool marks; // the terminal brackets pastes
    bool underWay;
};

// Follows `parts` one after another, each as one read brings it.
bool underWayAfter(bool marks, const std::vector<std::string>& parts) {
    // Both marks are given or neither is; the follower is told of the terminal's paste support in
    // no other way here.
    inputFollower input(marks ? pasteStart : noMark, marks ? pasteEnd : noMark);
    for (const std::string& part : parts) {
        input.follow(reinterpret_cast<const unsigned char*>(part.data()), part.size());
    }
    return input.underWay();
}

struct inputCase {
    // Becomes the last part of the test's name, so it must be unique in its table and keep to
    // characters GoogleTest accepts there.
    const char* name;
    std::string bytes; // what came with the key, the key's own bytes first
    bool withMarks;    // still under way where the terminal brackets pastes
    bool withoutMarks; // still under way where it does not
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `inputCase`.
void PrintTo(const inputCase& c, std::ostream* os) {
    *os << c.name << " " << shown(c.bytes);
}

class FollowedInput : public testing::TestWithParam<inputCase> {};

// However the reads cut the bytes, whole, a byte at a time or in two parts at any point, the
// follower comes to the same end.
TEST_P(FollowedInput, IsUnderWayOrNotHoweverTheReadsCutIt) {
    const inputCase& c = GetParam();
    for (bool marks : {true, false}) {
        bool expected = marks ? c.withMarks : c.withoutMarks;
        SCOPED_TRACE(marks ? "a terminal that brackets pastes" : "no paste marks");
        EXPECT_EQ(underWayAfter(marks, {c.bytes}), expected) << "whole";
        std::vector<std::string> bytes;
        // One string per byte makes `underWayAfter` call `follow` once for each, the finest cut
        // there can be.
        for (char b : c.bytes) {
            bytes.emplace_back(1, b);
        }
        EXPECT_EQ(underWayAfter(marks, bytes), expected) << "a byte at a time";
        // Neither part is ever empty: the three bytes of CursorUp are cut after 1 and after 2, and
        // a one-byte input is not cut at all.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            EXPECT_EQ(underWayAfter(marks, {c.bytes.substr(0, cut), c.bytes.substr(cut)}), expected)
                << "cut after " << cut << " bytes";
        }
    }
}

// In an X10 report, button, column and row follow `ESC [ M` as one byte each, with 32 added: a
// space is button 0, `#` (35) is 3, a release, and a backquote (96) is 64, the wheel. An SGR
// report writes the numbers in decimal and ends in `M` for a press, `m` for a release. Wheel turns
// and motion (`C` is 67 - 32 = 35) expect false, as no release follows them. The literal of
// PasteHoldingAnEscape is split because a `b` straight after `\x1b` would be read as a further hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, FollowedInput,
    testing::Values(
        inputCase{"Letter", "x", false, false}, inputCase{"Escape", "\x1b", false, false},
        inputCase{"EscapeTwice", "\x1b\x1b", false, false},
        inputCase{"AltLeftBracket", "\x1b[", false, false},
        inputCase{"AltX", "\x1bx", false, false}, inputCase{"CursorUp", "\x1b[A", false, false},
        inputCase{"F5", "\x1b[15~", false, false},
        inputCase{"CtrlCursorUp", "\x1b[1;5A", false, false},
        inputCase{"RxvtAltCursorUp", "\x1b\x1b[A", false, false},
        inputCase{"LinuxConsoleF1", "\x1b[[A", false, false},
        inputCase{"AltLeftBracketThenTwo", "\x1b[2", true, false},
        inputCase{"PasteStartCutShort", "\x1b[200", true, false},
        inputCase{"PasteStartCutShortThenAnotherByte", "\x1b[20x", false, false},
        inputCase{"PasteStart", "\x1b[200~", true, false},
        inputCase{"PasteUnderWay", "\x1b[200~echo one\recho", true, false},
        inputCase{"PasteWhole", "\x1b[200~echo one\recho two\r\x1b[201~", false, false},
        inputCase{"PasteEndCutShort", "\x1b[200~echo one\r\x1b[201", true, false},
        inputCase{"PasteHoldingAnEscape",
                  "\x1b[200~a\x1b"
                  "b",
                  true, false},
        inputCase{"PasteHoldingAStartMark", "\x1b[200~a\x1b[200~b\x1b[201~", false, false},
        inputCase{"PasteHoldingAClick", "\x1b[200~\x1b[M !!\x1b[201~", false, true},
        inputCase{"KeyThenPaste", "x\x1b[200~echo\r\x1b[201~", false, false},
        inputCase{"PasteThenKey", "\x1b[200~echo\r\x1b[201~x", false, false},
        inputCase{"PasteThenClick", "\x1b[200~echo\r\x1b[201~\x1b[M !!", true, true},
        inputCase{"X10ReportCutShortAfterItsIntroducer", "\x1b[M", true, true},
        inputCase{"X10ReportCutShort", "\x1b[M !", true, true},
        inputCase{"X10Press", "\x1b[M !!", true, true},
        inputCase{"X10PressThenKeys", "\x1b[M !!xyz", true, true},
        inputCase{"X10PressAndRelease", "\x1b[M !!\x1b[M#!!", false, false},
        inputCase{"X10ReleaseCutShort", "\x1b[M !!\x1b[M#!", true, true},
        inputCase{"X10RightButtonPressAndRelease", "\x1b[M\"!!\x1b[M#!!", false, false},
        inputCase{"X10CtrlClick", "\x1b[M0!!", true, true},
        inputCase{"X10ReleaseAlone", "\x1b[M#!!", false, false},
        inputCase{"X10WheelUp", "\x1b[M`!!", false, false},
        inputCase{"X10WheelDown", "\x1b[Ma!!", false, false},
        inputCase{"X10ShiftWheel", "\x1b[Md!!", false, false},
        inputCase{"X10Motion", "\x1b[MC!!", false, false},
        inputCase{"X10Drag", "\x1b[M@!!", false, false},
        inputCase{"X10PressThenWheel", "\x1b[M !!\x1b[M`!!", true, true},
        inputCase{"SgrReportCutShort", "\x1b[<0;10", true, true},
        inputCase{"SgrPress", "\x1b[<0;10;5M", true, true},
        inputCase{"SgrPressOfAFarCell", "\x1b[<2;1234;567M", true, true},
        inputCase{"SgrShiftPress", "\x1b[<4;10;5M", true, true},
        inputCase{"SgrPressAndRelease", "\x1b[<0;10;5M\x1b[<0;10;5m", false, false},
        inputCase{"SgrReleaseCutShort", "\x1b[<0;10;5M\x1b[<0;10;5", true, true},
        inputCase{"SgrReleaseAlone", "\x1b[<0;10;5m", false, false},
        inputCase{"SgrWheelUp", "\x1b[<64;10;5M", false, false},
        inputCase{"SgrWheelDown", "\x1b[<65;10;5M", false, false},
        inputCase{"SgrCtrlWheel", "\x1b[<80;10;5M", false, false},
        inputCase{"SgrMotion", "\x1b[<35;10;5M", false, false},
        inputCase{"SgrDrag", "\x1b[<32;10;5M", false, false},
        inputCase{"SgrReportWithAFieldMissing", "\x1b[<0;10M", false, false},
        inputCase{"SgrReportCutByAKey", "\x1b[<0;1\x1b[A", false, false},
        inputCase{"SgrPressThenPasteStart", "\x1b[<0;10;5M\x1b[200~", true, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct prefixCase {
    const char* name;
    std::string bytes;
    // For each length of prefix, from none to all of the bytes: 'w' where it is still under way.
    const char* underWay;
};

void PrintTo(const prefixCase& c, std::ostream* os) {
    *os << c.name;
}

class FollowedPrefix : public testing::TestWithParam<prefixCase> {};

// What counts as under way at each byte, on a terminal that brackets pastes.
TEST_P(FollowedPrefix, IsUnderWayFromTheFirstByteThatCannotBeAKeyToTheLastOfTheReport) {
    const prefixCase& c = GetParam();
    // The empty prefix has a letter too, so the three bytes of a cursor key would need four
    // letters; a miscounted row stops here instead of failing as a wrong answer.
    ASSERT_EQ(std::string(c.underWay).size(), c.bytes.size() + 1);
    inputFollower input(pasteStart, pasteEnd);
    // The first letter is the state before any byte has come.
    std::string seen(1, input.underWay() ? 'w' : '.');
    for (char b : c.bytes) {
        unsigned char byte = static_cast<unsigned char>(b);
        input.follow(&byte, 1);
        seen += input.underWay() ? 'w' : '.';
    }
    // Comparing whole strings shows in one failure every prefix that differs, and a letter's index
    // is the length of its prefix.
    EXPECT_EQ(seen, c.underWay);
}

// Each row opens with three dots, for no bytes, `ESC` and `ESC [`, which may still be keys. In
// X10Click the press is complete at 6 bytes, yet the letters stay `w` until the release ends at
// byte 12. SgrWheel turns to a dot with its own last byte, the tenth, as there is no release to
// wait for.
INSTANTIATE_TEST_SUITE_P(
    Bytes, FollowedPrefix,
    testing::Values(prefixCase{"Paste", "\x1b[200~ab\x1b[201~", "...wwwwwwwwwww."},
                    prefixCase{"X10Click", "\x1b[M !!\x1b[M#!!", "...wwwwwwwww."},
                    prefixCase{"SgrClick", "\x1b[<0;1;2M\x1b[<0;1;2m", "...wwwwwwwwwwwwwww."},
                    prefixCase{"SgrWheel", "\x1b[<64;1;2M", "...wwwwwww."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
