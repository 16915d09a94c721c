// The console on Windows: cleared in the colours it had at the start, and read raw for one key.

#include "platform/key_input_win32.h"
#include "platform/platform.h"

#include <windows.h>

namespace {

// The console as it was at start-up; invalid handles when there is none.
HANDLE consoleOutput = INVALID_HANDLE_VALUE;
WORD startAttributes = 0;
bool haveStartAttributes = false;

HANDLE openConsole(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

} // namespace

void stopForLackOfMemory() {
    static const char message[] = "classtree: out of memory\r\n";
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
    ExitProcess(1);
}

// Standard output is left in the C runtime's text mode, which writes a line feed as CR LF to a
// console and to a file alike.
void startPlatform() {
    consoleOutput = openConsole("CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (consoleOutput != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(consoleOutput, &info)) {
        startAttributes = info.wAttributes;
        haveStartAttributes = true;
    }
}

bool outputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void clearConsole() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (consoleOutput == INVALID_HANDLE_VALUE ||
        !GetConsoleScreenBufferInfo(consoleOutput, &info)) {
        return;
    }
    WORD attributes = haveStartAttributes ? startAttributes : info.wAttributes;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    COORD home = {0, 0};
    DWORD written;
    FillConsoleOutputCharacterA(consoleOutput, ' ', cells, home, &written);
    FillConsoleOutputAttribute(consoleOutput, attributes, cells, home, &written);
    SetConsoleCursorPosition(consoleOutput, home);
}

namespace {

// The console input and its mode while the wait has it raw, for the control handler.
HANDLE waitingInput = INVALID_HANDLE_VALUE;
DWORD cookedMode = 0;

// Break, a closed console, logoff and shutdown end the process: the console gets its mode
// back first, then the default action goes on.
BOOL WINAPI giveConsoleBack(DWORD) {
    SetConsoleMode(waitingInput, cookedMode);
    return FALSE;
}

// Reads the records that belong to the key that ended the wait, so that none of them reaches the
// next program.
void drainKey(HANDLE input, const KEY_EVENT_RECORD& ended) {
    keyDrain drain = startDrain(ended.wVirtualKeyCode, ended.uChar.UnicodeChar);
    // A key is let go within a moment; input that never brings its release is not waited on.
    while (drainAwaits(drain) && WaitForSingleObject(input, 500) == WAIT_OBJECT_0) {
        INPUT_RECORD next;
        DWORD n = 0;
        if (!PeekConsoleInputW(input, &next, 1, &n) || n != 1) {
            return;
        }
        bool isKey = next.EventType == KEY_EVENT;
        const KEY_EVENT_RECORD& k = next.Event.KeyEvent;
        if (!drainTakes(drain, next.EventType, isKey && k.bKeyDown, isKey ? k.wVirtualKeyCode : 0,
                        isKey ? k.uChar.UnicodeChar : u'\0')) {
            return;
        }
        ReadConsoleInputW(input, &next, 1, &n);
    }
}

} // namespace

void waitForKey() {
    HANDLE input = openConsole("CONIN$");
    if (input == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD saved;
    if (!GetConsoleMode(input, &saved)) {
        CloseHandle(input);
        return;
    }
    waitingInput = input;
    cookedMode = saved;
    SetConsoleCtrlHandler(giveConsoleBack, TRUE);
    // Without processed input Ctrl+C arrives as a key; keys typed earlier stay queued.
    if (SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT |
                                                          ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) {
        INPUT_RECORD record;
        DWORD n;
        while (ReadConsoleInputW(input, &record, 1, &n) && n == 1) {
            bool isKey = record.EventType == KEY_EVENT;
            if (endsKeyWait(record.EventType, isKey && record.Event.KeyEvent.bKeyDown,
                            isKey ? record.Event.KeyEvent.wVirtualKeyCode : 0)) {
                drainKey(input, record.Event.KeyEvent);
                break;
            }
        }
        SetConsoleMode(input, saved);
    }
    SetConsoleCtrlHandler(giveConsoleBack, FALSE);
    waitingInput = INVALID_HANDLE_VALUE;
    CloseHandle(input);
}
