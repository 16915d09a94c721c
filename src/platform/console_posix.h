#pragma once

// The controlling terminal as the console holds it, for the POSIX files that hold it for a time
// of their own: the start-up for the walk, the key wait raw. Each hold installs the signal
// handlers that give the terminal back however the run ends.

#include "platform/terminal_traits.h"

#include <cstddef>

// The controlling terminal, opened on first use; -1 when there is none or its mode is fixed.
int consoleFd();
// How to clear it and whether it brackets pastes, once consoleFd has opened it.
const terminalTraits& consoleTraits();
// Whether the run is the foreground job of that terminal.
bool inForeground();

// Holds the terminal from now on in the walk's mode or raw; false when the mode cannot be set.
bool holdTerminalForWalk();
bool holdTerminalRaw();
// Puts the held mode on the terminal again where another run or program set a mode of its own.
void retakeTerminal();
// Gives the terminal back and removes the handlers.
void releaseTerminal();
// Gives the terminal back before the run ends by itself, with every signal blocked from then on;
// nothing when the terminal was never opened.
void giveTerminalBackBeforeExit();

bool writeAll(int fd, const char* data, std::size_t size);
