#pragma once

// A terminal type's compiled terminfo entry, as tic writes it (term(5)): found where ncurses
// looks for it and read for the few capabilities the POSIX console uses.

#include <cstddef>
#include <string>
#include <vector>

struct terminalEntry {
    // Each string as the entry holds it, padding included; empty where absent or cancelled.
    std::string clear;           // clear
    std::string eraseScrollback; // E3
    std::string pasteOn;         // BE
    std::string pasteOff;        // BD
    std::string pasteStart;      // PS
    std::string pasteEnd;        // PE
    bool generic = false;        // gn: a line or a modem, not a terminal of a known type
    bool hardCopy = false;       // hc
};

// A compiled entry is at most this large; one of the legacy format (16-bit numbers) at most 4 KiB.
constexpr std::size_t largestTerminalEntry = 32768;

// Reads the entry in `bytes`. False when they are not a whole and consistent entry, with `entry`
// left as it was.
bool parseTerminalEntry(const unsigned char* bytes, std::size_t size, terminalEntry* entry);

// The directories searched for an entry, in order, given TERMINFO, HOME and TERMINFO_DIRS (each
// null when unset).
std::vector<std::string> terminfoDirectories(const char* terminfo, const char* home,
                                             const char* terminfoDirs);

// The entry of terminal type `term`, looked up in the directories that the environment names:
// the first that holds a whole entry of that name. False when there is none, and for a null or
// empty type or one that is no plain file name.
bool findTerminalEntry(const char* term, terminalEntry* entry);
