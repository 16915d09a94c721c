#pragma once

// Walks the current directory and everything below it, scanning every selected source file,
// and ends in the parent of the directory it was called in.
void walkDirectory();

// Whether the walk hands a file of this name to the scanner.
bool hasSourceExtension(const char* name);
