#include "platform/terminal_traits.h"

// Built without the terminal database: every terminal is taken to be xterm-like, and pastes are
// not bracketed, since nothing says that the terminal can.
terminalTraits describeTerminal(int) {
    terminalTraits traits;
    // Cursor home, erase the display, erase the scrollback.
    traits.clear = "\x1b[H\x1b[2J\x1b[3J";
    return traits;
}
