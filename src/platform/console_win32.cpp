// The console on Windows: cleared in the colours it had at the start, written in characters, and
// its input held raw for the key wait and given its mode back however the program ends.

#include "platform/console_win32.h"
#include "platform/platform.h"
#include "platform/wide_names.h"

#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>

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

void noteConsoleAtStart() {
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

namespace {

// The units of a line that go to the console in one write, so that a long name is never held
// twice.
constexpr std::size_t consolePiece = 1 << 14;

// C0 but the tab, DEL and C1, any of which may start a control sequence.
bool isShielded(char32_t c) {
    return (c < 0x20 && c != U'\t') || (c >= 0x7F && c < 0xA0);
}

// Appends `c`, a character of `bytes` bytes of the name, or a '?' for each of those bytes.
void appendShown(std::u16string& shown, char32_t c, std::size_t bytes) {
    if (isShielded(c)) {
        shown.append(bytes, u'?');
    } else {
        appendUnits(shown, c);
    }
}

// As utf8Character, for the ANSI code page.
std::size_t ansiCharacter(std::string_view text, std::size_t at, char32_t* c) {
    std::size_t length =
        IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < text.size() ? 2 : 1;
    wchar_t units[2];
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + at,
                                static_cast<int>(length), units, 2);
    if (n == 1 && !isHighSurrogate(units[0]) && !isLowSurrogate(units[0])) {
        *c = units[0];
        return length;
    }
    if (n == 2 && isHighSurrogate(units[0]) && isLowSurrogate(units[1])) {
        *c = fromSurrogates(units[0], units[1]);
        return length;
    }
    return 0;
}

bool writeUnits(HANDLE out, const std::u16string& units) {
    for (std::size_t done = 0; done < units.size();) {
        DWORD written = 0;
        if (!WriteConsoleW(out, units.data() + done, static_cast<DWORD>(units.size() - done),
                           &written, nullptr) ||
            written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

// A console written in bytes takes them in its own code page, which cannot hold every name and
// need not be the encoding of the sources; in UTF-16 every name shows as its characters. The
// sources carry no word of their encoding: a name is read as UTF-8 where it is valid UTF-8, as
// most are, and otherwise in the ANSI code page, as Windows editors save text.
int writeConsoleLine(int depth, const char* name, std::size_t length) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(out, &mode)) {
        return 0;
    }
    std::string_view text(name, length);
    bool utf8 = isUtf8(text);
    std::u16string shown(static_cast<std::size_t>(depth), u'\t');
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = utf8 ? utf8Character(text, i, &c) : ansiCharacter(text, i, &c);
        if (n == 0) {
            // One byte that starts no character; what follows is judged afresh.
            shown += u'?';
            n = 1;
        } else {
            appendShown(shown, c, n);
        }
        i += n;
        if (shown.size() >= consolePiece) {
            if (!writeUnits(out, shown)) {
                return -1;
            }
            shown.clear();
        }
    }
    shown += u"\r\n";
    return writeUnits(out, shown) ? 1 : -1;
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

// The console input and its mode while the key wait holds it, for the control handler.
HANDLE waitingInput = INVALID_HANDLE_VALUE;
DWORD cookedMode = 0;
bool inputRaw = false;

// Break, a closed console, logoff and shutdown end the process: the console gets its mode
// back first, then the default action goes on.
BOOL WINAPI giveConsoleBack(DWORD) {
    SetConsoleMode(waitingInput, cookedMode);
    return FALSE;
}

} // namespace

HANDLE holdConsoleInput() {
    HANDLE input = openConsole("CONIN$");
    if (input == INVALID_HANDLE_VALUE) {
        return INVALID_HANDLE_VALUE;
    }
    DWORD saved;
    if (!GetConsoleMode(input, &saved)) {
        CloseHandle(input);
        return INVALID_HANDLE_VALUE;
    }
    waitingInput = input;
    cookedMode = saved;
    SetConsoleCtrlHandler(giveConsoleBack, TRUE);
    return input;
}

bool setConsoleInputRaw() {
    // Without processed input Ctrl+C arrives as a key; keys typed earlier stay queued.
    DWORD raw = cookedMode &
                ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    inputRaw = SetConsoleMode(waitingInput, raw) != 0;
    return inputRaw;
}

void releaseConsoleInput() {
    if (inputRaw) {
        SetConsoleMode(waitingInput, cookedMode);
        inputRaw = false;
    }
    SetConsoleCtrlHandler(giveConsoleBack, FALSE);
    HANDLE input = waitingInput;
    waitingInput = INVALID_HANDLE_VALUE;
    CloseHandle(input);
}
