/*
 * Tests clearing the console and waiting for a key against a real console, by putting input
 * records into its queue and reading back its screen buffer and input mode. The program first
 * starts itself again in a separate console and passes on the exit code; an environment variable
 * tells the second run to carry out the tests. There the fixture opens the console by name and
 * runs the wait on a second thread, which reports its end through an atomic flag that the test
 * polls with a time limit.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// With these bits set, the console hands over whole lines, echoes them and handles Ctrl+C itself.
// The tests take input as raw once all three are off.
constexpr DWORD cookedInput = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

// CONIN$ and CONOUT$ reach the console of the process even when the standard handles are
// redirected. Both access rights are asked for, since the tests write input records and read the
// screen back.
HANDLE openConsole(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

class WindowsConsole : public testing::Test {
  protected:
    void SetUp() override {
        out = openConsole("CONOUT$");
        in = openConsole("CONIN$");
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(GetConsoleMode(in, &startMode));
        // Events left by an earlier test could end the next wait or spoil the counts of queued
        // events.
        ASSERT_TRUE(FlushConsoleInputBuffer(in));
    }
    // Destroying a std::thread that is still joinable ends the program, so the waiter has to be
    // joined here even after a failed assertion. Space is sent up to 100 times, 10 ms apart, until
    // the wait ends.
    void TearDown() override {
        if (waiter.joinable()) {
            // A wait that never ended is released so that the test can finish.
            for (int i = 0; i < 100 && !done; ++i) {
                key(VK_SPACE, ' ', true);
                Sleep(10);
            }
            waiter.join();
        }
        CloseHandle(out);
        CloseHandle(in);
    }

    void key(WORD virtualKey, char character, bool down, DWORD controlKeys = 0) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.bKeyDown = down;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
        record.Event.KeyEvent.uChar.AsciiChar = character;
        record.Event.KeyEvent.dwControlKeyState = controlKeys;
        write(record);
    }
    // A failed assertion leaves this helper only; the test that called it goes on.
    void write(const INPUT_RECORD& record) {
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputA(in, &record, 1, &written));
        ASSERT_EQ(written, 1u);
    }
    // Counts events, not characters: the press and the release of one key are two.
    DWORD queued() {
        DWORD count = 0;
        GetNumberOfConsoleInputEvents(in, &count);
        return count;
    }
    DWORD mode() {
        DWORD m = 0;
        GetConsoleMode(in, &m);
        return m;
    }

    // Starts the wait on its own thread, so that a wait that does not end cannot block the test.
    // Any earlier waiter must have been joined, because assigning to a joinable std::thread ends
    // the program.
    void startWaiting() {
        waiter = std::thread([this] {
            waitForKey();
            done = true;
        });
    }
    // Returns as soon as the flag is set. The limit counts the requested sleeps, so the real time
    // can be somewhat longer.
    bool doneWithin(int milliseconds) {
        for (int waited = 0; !done && waited < milliseconds; waited += 10) {
            Sleep(10);
        }
        return done;
    }
    // The input mode turning raw is the sign that the other thread has entered the wait, so events
    // written afterwards meet a wait in progress.
    bool rawWithin(int milliseconds) {
        for (int waited = 0; (mode() & cookedInput) != 0 && waited < milliseconds; waited += 10) {
            Sleep(10);
        }
        return (mode() & cookedInput) == 0;
    }

    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE in = INVALID_HANDLE_VALUE;
    DWORD startMode = 0;
    std::thread waiter;
    // Written by the waiting thread and polled by the test thread. It is set after waitForKey has
    // returned, so a test that sees it can check the restored mode.
    std::atomic<bool> done{false};
};

TEST_F(WindowsConsole, ClearFillsTheBufferWithTheStartColoursAndHomesTheCursor) {
    // Set before startPlatform, so these are the colours of the start. The different value set
    // later shows whether clearing uses the start colours or the current ones.
    ASSERT_TRUE(SetConsoleTextAttribute(out, 0x1E));
    startPlatform();
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    const SHORT width = info.dwSize.X;
    const SHORT height = info.dwSize.Y;
    ASSERT_TRUE(SetConsoleTextAttribute(out, 0x4F));
    DWORD n;
    // Text at the right edge of the first, the fourth and the last row shows up a clear that stops
    // short of the whole buffer.
    for (SHORT y : {SHORT(0), SHORT(3), SHORT(height - 1)}) {
        SetConsoleCursorPosition(out, {SHORT(width - 4), y});
        WriteConsoleA(out, "junk", 4, &n, nullptr);
    }
    // Moves the cursor off the top left corner, so that finding it there afterwards proves
    // something.
    SetConsoleCursorPosition(out, {7, 5});

    clearConsole();

    DWORD cells = DWORD(width) * DWORD(height);
    // Filled with a character that is not a blank, and the attributes with a value other than
    // 0x1E, so cells the read does not deliver count as wrong.
    std::string chars(cells, 'x');
    std::vector<WORD> attributes(cells, 0);
    ASSERT_TRUE(ReadConsoleOutputCharacterA(out, chars.data(), cells, {0, 0}, &n));
    EXPECT_EQ(n, cells);
    ASSERT_TRUE(ReadConsoleOutputAttribute(out, attributes.data(), cells, {0, 0}, &n));
    EXPECT_EQ(chars.find_first_not_of(' '), std::string::npos);
    // Wrong cells are counted and reported as one failure instead of one for each cell.
    DWORD wrongColour = 0;
    for (WORD a : attributes) {
        wrongColour += a != 0x1E;
    }
    EXPECT_EQ(wrongColour, 0u) << "cells not in the colours of the start";
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    EXPECT_EQ(info.dwCursorPosition.X, 0);
    EXPECT_EQ(info.dwCursorPosition.Y, 0);
}

TEST_F(WindowsConsole, KeyTypedBeforeTheWaitEndsItAtOnceAndOnlyItsPressIsTaken) {
    // Three events are queued: Q down, Q up and R down. The wait has to take the first two, which
    // leaves one.
    key('Q', 'q', true);
    key('Q', 'q', false);
    key('R', 'r', true);
    startWaiting();
    ASSERT_TRUE(doneWithin(5000)) << "a key typed earlier was thrown away";
    EXPECT_EQ(queued(), 1u) << "the release of the key is taken with it, the next key stays";
    EXPECT_EQ(mode(), startMode);
}

TEST_F(WindowsConsole, EveryRecordOfTheKeyThatEndsTheWaitIsTakenAndNoOther) {
    struct record {
        WORD virtualKey;
        wchar_t character;
        bool down;
    };
    struct sequence {
        const char* what;
        std::vector<record> key;
    };
    // The halves 0xD83D and 0xDE00 are one character beyond the first plane, typed as two presses
    // with two releases. A wait that stopped after the first half would leave three events besides
    // the next key.
    const std::vector<sequence> sequences = {
        {"held until it repeats", {{'Q', L'q', true}, {'Q', L'q', true}, {'Q', L'q', false}}},
        {"a character in two halves",
         {{VK_PACKET, 0xD83D, true},
          {VK_PACKET, 0xD83D, false},
          {VK_PACKET, 0xDE00, true},
          {VK_PACKET, 0xDE00, false}}},
        {"a character in two halves without a key code",
         {{0, 0xD83D, true}, {0, 0xD83D, false}, {0, 0xDE00, true}, {0, 0xDE00, false}}},
    };
    for (const sequence& s : sequences) {
        SCOPED_TRACE(s.what);
        // startWaiting does not reset the flag, and a value left from the previous sequence would
        // make doneWithin succeed at once.
        done = false;
        for (const record& r : s.key) {
            INPUT_RECORD typed{};
            typed.EventType = KEY_EVENT;
            typed.Event.KeyEvent.bKeyDown = r.down;
            typed.Event.KeyEvent.wRepeatCount = 1;
            typed.Event.KeyEvent.wVirtualKeyCode = r.virtualKey;
            typed.Event.KeyEvent.uChar.UnicodeChar = r.character;
            DWORD written = 0;
            // The wide call is needed because a surrogate half does not fit the single byte that
            // key() stores.
            ASSERT_TRUE(WriteConsoleInputW(in, &typed, 1, &written));
        }
        key('R', 'r', true);
        startWaiting();
        ASSERT_TRUE(doneWithin(5000));
        // Lets the next round start a new thread. If an assertion above fails first, TearDown does
        // the joining.
        waiter.join();
        EXPECT_EQ(queued(), 1u) << "only the next key stays";
        ASSERT_TRUE(FlushConsoleInputBuffer(in));
    }
}

TEST_F(WindowsConsole, WhileWaitingInputIsRawAndOnlyAKeyGoingDownEndsIt) {
    startWaiting();
    // Without this the events below might be queued before the wait has begun.
    ASSERT_TRUE(rawWithin(5000));
    EXPECT_EQ(mode(), startMode & ~cookedInput) << "other mode bits are kept";

    key(VK_SHIFT, 0, true, SHIFT_PRESSED);
    key(VK_MENU, 0, true, LEFT_ALT_PRESSED);
    key(VK_CAPITAL, 0, true, CAPSLOCK_ON);
    key('A', 'a', false);
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    focus.Event.FocusEvent.bSetFocus = TRUE;
    write(focus);
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    mouse.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
    write(mouse);
    key(VK_CONTROL, 0, true, LEFT_CTRL_PRESSED);
    // Takes the full 300 ms when all is well. The events so far are modifiers, a release, a focus
    // change and a mouse click, and none of them may end the wait.
    EXPECT_FALSE(doneWithin(300));
    EXPECT_EQ(queued(), 0u) << "every event is read and passed over";

    // Read raw, Ctrl+C is a key like any other.
    key('C', 0x03, true, LEFT_CTRL_PRESSED);
    EXPECT_TRUE(doneWithin(5000));
    EXPECT_EQ(mode(), startMode) << "the console input mode is restored";
}

// FreeConsole detaches the whole process and nothing here attaches it again, so the fixture tests
// have to run before this one. GoogleTest runs suites in the order of their definition unless told
// to shuffle.
TEST(WindowsWithoutConsole, ClearAndWaitDoNothing) {
    FreeConsole();
    startPlatform();
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        clearConsole();
        waitForKey();
        done = true;
    });
    for (int waited = 0; !done && waited < 5000; waited += 10) {
        Sleep(10);
    }
    ASSERT_TRUE(done) << "waits without a console";
    waiter.join();
}

// The tests type into and read back a console, so they run in a console of their own with no
// window, never in the one they were started from.
constexpr char ownConsoleMarker[] = "CLASSTREE_TEST_OWN_CONSOLE";

// Standard handles need not be inheritable, so the child is given duplicates that are.
HANDLE inheritable(DWORD which) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(which), GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

int rerunInOwnConsole() {
    // The child inherits this environment, as CreateProcessW gets no other. Finding the variable
    // there keeps it from starting yet another child.
    SetEnvironmentVariableA(ownConsoleMarker, "1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    // CreateProcessW may write into the command line it is given, so it gets a copy of its own.
    // The text is unchanged, so GoogleTest options reach the child.
    std::wstring command = GetCommandLineW();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start the tests in a console: error %lu\n", GetLastError());
        return 1;
    }
    // Stays 1 when the child runs past the two minutes, so a time-out counts as a failure.
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        std::fputs("the tests in their console did not end in time\n", stderr);
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}

} // namespace

int main(int argc, char** argv) {
    // The first process does no testing itself; its result is the exit code of the child.
    if (std::getenv(ownConsoleMarker) == nullptr) {
        return rerunInOwnConsole();
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
