#include "platform/terminal_database.h"

#include <curses.h>
#include <term.h>

namespace {

// Cursor home, erase the display, erase the scrollback: what an xterm-like terminal takes.
const char ansiClear[] = "\x1b[H\x1b[2J\x1b[3J";

// A capability's text without its delays ("$<5>", "$<2*/>"): no terminal of today needs them,
// and they would be sent as NUL bytes.
std::string withoutPadding(const char* capability) {
    std::string text;
    if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) {
        return text;
    }
    for (const char* p = capability; *p != '\0'; ++p) {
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

std::string terminalClearSequence(int fd) {
    int status = 0;
    if (setupterm(nullptr, fd, &status) != OK) {
        return ansiClear;
    }
    std::string sequence = withoutPadding(tigetstr("clear"));
    if (!sequence.empty()) {
        sequence += withoutPadding(tigetstr("E3"));
    }
    del_curterm(cur_term);
    return sequence;
}
