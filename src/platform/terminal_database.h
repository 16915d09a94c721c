#pragma once

// What the terminal database says about the terminal named by TERM, for the POSIX console.

#include <string>

// The bytes that clear the terminal on `fd`: its entry's clear, then its scrollback erase where
// it has one, with padding left out. Empty for a terminal whose entry cannot clear; the ANSI
// sequence when TERM is unset or names no known terminal.
std::string terminalClearSequence(int fd);
