#pragma once

// Walks the current directory and everything below it, scanning every selected source file,
// and ends in the parent of the directory it was called in.
void walkDirectory();

// Set by the walk when a directory was moved while it was walked, so that the walk had to find
// its way back or end early.
extern bool treeChanged;

// Whether the walk hands a file of this name to the scanner.
bool hasSourceExtension(const char* name);

// Set by the walk to the errno value that tells why the directory it was called in could not be
// listed, and to 0 when it could.
extern int startListingError;
