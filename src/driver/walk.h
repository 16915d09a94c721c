#pragma once

// The directory walk and the extensions it selects.

// What a walk found out about the tree, besides its classes.
struct walkReport {
    // A directory was moved while it was walked, so that the walk had to find its way back or
    // end early.
    bool treeChanged = false;
    // The errno value that tells why the directory the walk was called in could not be listed;
    // 0 when it could.
    int startListingError = 0;
};

// Walks the current directory and everything below it, scanning every selected source file,
// and ends in the parent of the directory it was called in; a walk abandoned because a moved
// directory left no way back ends wherever that left it.
walkReport walkDirectory();

// Whether the walk hands a file of this name to the scanner.
bool hasSourceExtension(const char* name);
