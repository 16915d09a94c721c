#pragma once

// Walks the current directory and everything below it, scanning every selected source file,
// and ends in the parent of the directory it was called in; a walk abandoned because a moved
// directory left no way back ends wherever that left it.
void walkDirectory();

// Set by the walk when a directory was moved while it was walked, so that the walk had to find
// its way back or end early.
extern bool treeChanged;

// Whether the walk hands a file of this name to the scanner.
bool hasSourceExtension(const char* name);
