#pragma once

// What the POSIX console needs to know of the terminal named by TERM, from the terminal's
// compiled terminfo entry (terminal_database.cpp).

#include <string>

struct terminalTraits {
    // Clears the terminal: its entry's clear, then its scrollback erase where it has one, with
    // padding left out. Empty for a terminal whose entry cannot clear; the ANSI sequence when
    // TERM is unset or names no entry that can be read, or one of a generic or hard-copy type.
    std::string clear;
    // Bracketed paste: what switches it on and off, and the marks the terminal sends around a
    // paste. All four are empty unless the entry has all four.
    std::string pasteOn;
    std::string pasteOff;
    std::string pasteStart;
    std::string pasteEnd;
};

// The traits of the terminal on `fd`, as TERM and its entry describe it.
terminalTraits describeTerminal(int fd);
