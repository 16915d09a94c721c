#include "platform/terminal_database.h"

// Built without the terminal database: every terminal is taken to be xterm-like.
std::string terminalClearSequence(int) {
    // Cursor home, erase the display, erase the scrollback.
    return "\x1b[H\x1b[2J\x1b[3J";
}
