// The terminal's traits as the terminal database (terminfo, through libtinfo) gives them.

#include "platform/terminal_traits.h"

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

terminalTraits describeTerminal(int fd) {
    terminalTraits traits;
    int status = 0;
    if (setupterm(nullptr, fd, &status) != OK) {
        traits.clear = ansiClear;
        return traits;
    }
    traits.clear = withoutPadding(tigetstr("clear"));
    if (!traits.clear.empty()) {
        traits.clear += withoutPadding(tigetstr("E3"));
    }
    std::string on = withoutPadding(tigetstr("BE"));
    std::string off = withoutPadding(tigetstr("BD"));
    std::string start = withoutPadding(tigetstr("PS"));
    std::string end = withoutPadding(tigetstr("PE"));
    if (!on.empty() && !off.empty() && !start.empty() && !end.empty()) {
        traits.pasteOn = on;
        traits.pasteOff = off;
        traits.pasteStart = start;
        traits.pasteEnd = end;
    }
    del_curterm(cur_term);
    return traits;
}
