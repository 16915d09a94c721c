#pragma once

// The listing of the class forest and the console around it.

#include <cstdio>
#include <string>
#include <string_view>

// Where and how the forest is written, and how far the writing has got.
struct listing {
    std::FILE* out;
    bool shieldControls; // control bytes in names are written as '?'
    bool flushEachLine;  // every line reaches the output at once
    int depth = 0;       // generations below the root of the line being written
    int firstError = 0;  // errno of the first failed write, 0 while none failed
};

// Clears the console, lists the class forest on standard output, writes `notice` (whole lines,
// or nothing when empty) and any other message to standard error, and waits for a key.
// False when the listing could not be written.
bool showHierarchy(const std::string& notice = std::string());

// Writes the forest: roots in table order, each followed by its subtree, one tab per
// generation.
void writeHierarchy(listing& l);

// Writes every entry derived from entry `parent`, each followed by its own subtree.
void showChildren(listing& l, int parent);

// `text` as it can safely be shown on a terminal, decoded in the locale's character encoding:
// printable characters as they are, and every byte of a control character (C1 included) or of a
// sequence that is no character shown as '?'. Tabs are kept when `keepTabs` is set.
std::string shieldedText(std::string_view text, bool keepTabs);
