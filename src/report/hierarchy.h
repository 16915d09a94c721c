#pragma once

#include <cstdio>

// Clears the console, lists the class forest on standard output and waits for a key.
// False when the listing could not be written.
bool showHierarchy();

// Writes the forest to `out`: roots in table order, each followed by its subtree, one tab
// per generation. With `shieldControls` set, control bytes in names are written as '?'.
void writeHierarchy(std::FILE* out, bool shieldControls);

// Writes every entry derived from entry `parent`, each followed by its own subtree.
void showChildren(int parent);
