// The terminal's traits as its compiled terminfo entry gives them.

#include "platform/terminal_entry.h"
#include "platform/terminal_traits.h"

#include <cstdlib>

namespace {

// Cursor home, erase the display, erase the scrollback: what an xterm-like terminal takes.
const char ansiClear[] = "\x1b[H\x1b[2J\x1b[3J";

// A capability's text without its delays ("$<5>", "$<2*/>"): no terminal of today needs them,
// and they would be sent as NUL bytes.
std::string withoutPadding(const std::string& capability) {
    std::string text;
    for (const char* p = capability.c_str(); *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != '\0' && *end != '>') {
                ++end;
            }
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        text += *p;
    }
    return text;
}

} // namespace

terminalTraits describeTerminal(int) {
    terminalTraits traits;
    terminalEntry entry;
    // ncurses sets up no generic type (a line, a modem) and no hard-copy one: TERM then tells
    // nothing of the terminal, as when it names no entry.
    if (!findTerminalEntry(std::getenv("TERM"), &entry) || entry.generic || entry.hardCopy) {
        traits.clear = ansiClear;
        return traits;
    }
    traits.clear = withoutPadding(entry.clear);
    if (!traits.clear.empty()) {
        traits.clear += withoutPadding(entry.eraseScrollback);
    }
    std::string on = withoutPadding(entry.pasteOn);
    std::string off = withoutPadding(entry.pasteOff);
    std::string start = withoutPadding(entry.pasteStart);
    std::string end = withoutPadding(entry.pasteEnd);
    if (!on.empty() && !off.empty() && !start.empty() && !end.empty()) {
        traits.pasteOn = on;
        traits.pasteOff = off;
        traits.pasteStart = start;
        traits.pasteEnd = end;
    }
    return traits;
}
