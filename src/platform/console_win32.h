#pragma once

// The console as the Windows console file holds it, for the Windows files that take it for a
// time of their own: the start-up, which notes its colours, and the key wait, which reads its
// input raw.

#include <windows.h>

// Notes the colours of the console at start-up, which the clear gives back.
void noteConsoleAtStart();

// Opens the console's input for the key wait, with a control handler that gives the input its
// mode back however the program ends; INVALID_HANDLE_VALUE without an input whose mode can be
// read.
HANDLE holdConsoleInput();
// Sets the held input raw; false when its mode cannot be set.
bool setConsoleInputRaw();
// Gives the held input the mode it had, removes the handler and closes the input.
void releaseConsoleInput();
