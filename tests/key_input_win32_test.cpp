/*
 * Checks two decisions made over console input records: whether a record ends a wait for a key,
 * and which of the records behind it are then read away. The records are plain values, so no
 * console is needed. Single events go straight to endsKeyWait. Queues are replayed through
 * startDrain, drainAwaits and drainTakes, and the drain object carries what it has seen from one
 * record to the next, so the order of the records matters.
 */
#include "platform/key_input_win32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Event types and virtual-key codes as the Windows console reports them.
constexpr unsigned mouseEvent = 0x0002;
constexpr unsigned bufferSizeEvent = 0x0004;
constexpr unsigned menuEvent = 0x0008;
constexpr unsigned focusEvent = 0x0010;

struct keyCase {
    const char* what;
    unsigned virtualKey;
};

// GoogleTest finds this by argument-dependent lookup and prints the description when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const keyCase& c, std::ostream* os) {
    *os << c.what;
}

class KeyThatEndsTheWait : public testing::TestWithParam<keyCase> {};

// Both directions are asked for each key, because a check that ignored keyDown would still pass
// the first line.
TEST_P(KeyThatEndsTheWait, EndsItGoingDownButNotComingUp) {
    EXPECT_TRUE(endsKeyWait(consoleKeyEvent, true, GetParam().virtualKey));
    EXPECT_FALSE(endsKeyWait(consoleKeyEvent, false, GetParam().virtualKey));
}

// The last two cases carry a character without a real key behind it. A check that took code 0x00
// for "no key" would lose them, so they are listed beside the ordinary keys.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyThatEndsTheWait,
    testing::Values(keyCase{"letter, also the C of Ctrl+C", 0x43}, keyCase{"space", 0x20},
                    keyCase{"Enter", 0x0D}, keyCase{"Escape", 0x1B}, keyCase{"Backspace", 0x08},
                    keyCase{"Tab", 0x09}, keyCase{"cursor left", 0x25},
                    keyCase{"cursor down", 0x28}, keyCase{"Page Up", 0x21}, keyCase{"Home", 0x24},
                    keyCase{"Insert", 0x2D}, keyCase{"Delete", 0x2E}, keyCase{"F1", 0x70},
                    keyCase{"F12", 0x7B}, keyCase{"F24", 0x87}, keyCase{"keypad 5", 0x65},
                    keyCase{"Pause", 0x13}, keyCase{"Apps menu key", 0x5D},
                    keyCase{"character typed without a key code", 0x00},
                    keyCase{"character sent as a packet", 0xE7}),
    [](const testing::TestParamInfo<keyCase>& testInfo) {
        // Test names may not hold spaces or signs such as "+", which the descriptions do, so the
        // position names the case: Enter, the third value, becomes Key2.
        return "Key" + std::to_string(testInfo.index);
    });

class KeyThatDoesNotEndTheWait : public testing::TestWithParam<keyCase> {};

TEST_P(KeyThatDoesNotEndTheWait, NeitherGoingDownNorComingUp) {
    EXPECT_FALSE(endsKeyWait(consoleKeyEvent, true, GetParam().virtualKey));
    EXPECT_FALSE(endsKeyWait(consoleKeyEvent, false, GetParam().virtualKey));
}

// Shift, Ctrl and Alt appear both under their general codes (0x10 to 0x12) and under the codes for
// the left and right key (0xA0 to 0xA5), since refusing one form does not cover the other.
INSTANTIATE_TEST_SUITE_P(Modifiers, KeyThatDoesNotEndTheWait,
                         testing::Values(keyCase{"Shift", 0x10}, keyCase{"Ctrl", 0x11},
                                         keyCase{"Alt", 0x12}, keyCase{"left Shift", 0xA0},
                                         keyCase{"right Shift", 0xA1}, keyCase{"left Ctrl", 0xA2},
                                         keyCase{"right Ctrl", 0xA3}, keyCase{"left Alt", 0xA4},
                                         keyCase{"right Alt", 0xA5}, keyCase{"left Windows", 0x5B},
                                         keyCase{"right Windows", 0x5C}, keyCase{"Caps Lock", 0x14},
                                         keyCase{"Num Lock", 0x90}, keyCase{"Scroll Lock", 0x91}),
                         [](const testing::TestParamInfo<keyCase>& testInfo) {
                             return "Key" + std::to_string(testInfo.index);
                         });

TEST(KeyWaitEvents, OnlyKeyEventsCountWhateverTheirOtherFields) {
    // The key fields hold a letter going down, which would end the wait in a key event, so the
    // type alone must cause the refusal. 0 stands for a value that names no event type.
    for (unsigned type : {mouseEvent, bufferSizeEvent, menuEvent, focusEvent, 0u}) {
        EXPECT_FALSE(endsKeyWait(type, true, 0x41)) << "event type " << type;
        EXPECT_FALSE(endsKeyWait(type, false, 0x41)) << "event type " << type;
    }
}

// One console input record as the drain sees it.
struct record {
    unsigned eventType;
    bool keyDown;
    unsigned virtualKey;
    char16_t unit;
};

constexpr unsigned keyA = 0x41;
constexpr unsigned keyB = 0x42;
constexpr unsigned shiftKey = 0x10;
constexpr unsigned packetKey = 0xE7;
// 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, added to 0xD800 give 0xD83D, and its
// lower ten, 0x200, added to 0xDC00 give 0xDE00.
constexpr char16_t highHalf = 0xD83D; // the two halves of U+1F600
constexpr char16_t lowHalf = 0xDE00;

record down(unsigned key, char16_t unit = 0) {
    return {consoleKeyEvent, true, key, unit};
}
record up(unsigned key, char16_t unit = 0) {
    return {consoleKeyEvent, false, key, unit};
}
record other(unsigned eventType) {
    return {eventType, false, 0, 0};
}

// The last two fields are checked separately: a drain can stop because it has finished
// (stillAwaited is false), or because it refused a record or ran out of them while still waiting
// (true).
struct drainCase {
    const char* what;
    record ended;               // the key that ended the wait
    std::vector<record> queued; // what the console input holds after it
    std::size_t taken;          // how many of them the drain reads
    bool stillAwaited;          // whether the drain would wait for more after them
};

void PrintTo(const drainCase& c, std::ostream* os) {
    *os << c.what;
}

class KeyDrain : public testing::TestWithParam<drainCase> {};

// Offers the queued records one at a time, as the wait peeks at them, while the drain awaits any.
TEST_P(KeyDrain, ReadsTheRecordsOfTheKeyAndStopsAtTheFirstOfAnother) {
    const drainCase& c = GetParam();
    // A case only makes sense if its first record could have ended the wait, so a wrongly written
    // case fails here and not in the counts below.
    ASSERT_TRUE(endsKeyWait(c.ended.eventType, c.ended.keyDown, c.ended.virtualKey));
    keyDrain drain = startDrain(c.ended.virtualKey, c.ended.unit);
    std::size_t taken = 0;
    // The drain is asked before each record, so once it has finished, the rest stays queued for
    // the next reader: after "its release", the press of B is left.
    while (drainAwaits(drain) && taken < c.queued.size()) {
        const record& r = c.queued[taken];
        // A refused record is not counted as read, and nothing behind it is offered.
        if (!drainTakes(drain, r.eventType, r.keyDown, r.virtualKey, r.unit)) {
            break;
        }
        ++taken;
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(drainAwaits(drain), c.stillAwaited);
}

// In "its repeats, then its release" two presses and one release are taken, which finishes the
// drain, so the second release stays: 3 of 4. When the key brought the first half of a character,
// a release does not finish it: the packet case takes the release, the second half and that half's
// release, 3 records, and leaves B.
INSTANTIATE_TEST_SUITE_P(
    Records, KeyDrain,
    testing::Values(
        drainCase{"its release", down(keyA, u'a'), {up(keyA, u'a'), down(keyB, u'b')}, 1, false},
        drainCase{"its repeats, then its release",
                  down(keyA, u'a'),
                  {down(keyA, u'a'), down(keyA, u'a'), up(keyA, u'a'), up(keyA, u'a')},
                  3,
                  false},
        drainCase{"nothing yet", down(keyA, u'a'), {}, 0, true},
        drainCase{"another key before its release",
                  down(keyA, u'a'),
                  {down(keyB, u'b'), up(keyA, u'a')},
                  0,
                  true},
        drainCase{"the release of a modifier held with it",
                  down(keyA, u'A'),
                  {up(shiftKey), up(keyA, u'A')},
                  0,
                  true},
        drainCase{"a mouse event", down(keyA, u'a'), {other(mouseEvent), up(keyA, u'a')}, 0, true},
        drainCase{"a focus event", down(keyA, u'a'), {other(focusEvent), up(keyA, u'a')}, 0, true},
        drainCase{"a release of its key that follows a mouse event",
                  down(keyA, u'a'),
                  {up(keyA, u'a'), other(mouseEvent)},
                  1,
                  false},
        drainCase{"the second half of a character, then the release",
                  down(0, highHalf),
                  {down(0, lowHalf), up(0)},
                  2,
                  false},
        drainCase{"the release of the first half before the second half comes",
                  down(packetKey, highHalf),
                  {up(packetKey, highHalf), down(packetKey, lowHalf), up(packetKey, lowHalf),
                   down(keyB, u'b')},
                  3,
                  false},
        drainCase{"the release of another key while the second half is due",
                  down(0, highHalf),
                  {up(shiftKey), down(0, lowHalf), up(0)},
                  3,
                  false},
        drainCase{"the second half still due after the release",
                  down(packetKey, highHalf),
                  {up(packetKey, highHalf)},
                  1,
                  true},
        drainCase{"another key instead of the second half",
                  down(0, highHalf),
                  {down(keyB, u'b'), down(0, lowHalf)},
                  0,
                  true},
        drainCase{"a release of another key, then the second half and its release",
                  down(keyA, highHalf),
                  {up(keyB, lowHalf), down(keyB, lowHalf), up(keyB, lowHalf)},
                  3,
                  false},
        drainCase{"a lone second half after a key that needs none",
                  down(keyA, u'a'),
                  {down(0, lowHalf), up(keyA, u'a')},
                  0,
                  true}),
    [](const testing::TestParamInfo<drainCase>& testInfo) {
        return "Case" + std::to_string(testInfo.index);
    });

} // namespace
