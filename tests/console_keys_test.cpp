/*
 * Checks endsKeyWait, which decides from an event type, a down flag and a virtual-key code whether
 * a console event ends the key wait. Two parameterized suites feed it keys that must end the wait
 * and modifier or lock keys that must not, going down and coming up. A last test passes other
 * event types with a letter's code, so that the type alone has to reject them.
 */
#include "platform/console_keys.h"

#include <gtest/gtest.h>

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

void PrintTo(const keyCase& c, std::ostream* os) {
    *os << c.what;
}

class KeyThatEndsTheWait : public testing::TestWithParam<keyCase> {};

TEST_P(KeyThatEndsTheWait, EndsItGoingDownButNotComingUp) {
    EXPECT_TRUE(endsKeyWait(consoleKeyEvent, true, GetParam().virtualKey));
    // The release must not count: the Enter that started the program may come up only after the
    // wait has begun.
    EXPECT_FALSE(endsKeyWait(consoleKeyEvent, false, GetParam().virtualKey));
}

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
        // Test names may hold only letters, digits and underscores, so the index is used instead
        // of labels such as "cursor left".
        return "Key" + std::to_string(testInfo.index);
    });

class KeyThatDoesNotEndTheWait : public testing::TestWithParam<keyCase> {};

TEST_P(KeyThatDoesNotEndTheWait, NeitherGoingDownNorComingUp) {
    // A modifier goes down before the key it goes with, so counting it would end the wait halfway
    // through Shift+A.
    EXPECT_FALSE(endsKeyWait(consoleKeyEvent, true, GetParam().virtualKey));
    EXPECT_FALSE(endsKeyWait(consoleKeyEvent, false, GetParam().virtualKey));
}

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
    // The list ends with 0, a type that is none of the four named above.
    for (unsigned type : {mouseEvent, bufferSizeEvent, menuEvent, focusEvent, 0u}) {
        EXPECT_FALSE(endsKeyWait(type, true, 0x41)) << "event type " << type;
        EXPECT_FALSE(endsKeyWait(type, false, 0x41)) << "event type " << type;
    }
}

} // namespace
