#pragma once

// An in-memory directory tree behind the platform header, linked in place of the real layer.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct fakeEntry {
    std::string name;
    unsigned attributes;
};

struct fakeDir {
    std::vector<fakeEntry> entries;
    bool cannotEnter = false;
    bool enumerationFails = false;
    int failAfter = -1;   // the enumeration fails after this many entries
    std::string leaveTo;  // where ".." leads from here when not to the parent: a moved directory
    int enterLimit = -1;  // entering by name fails after this many times: a replaced directory
    bool removed = false; // removed while it was walked: still current, but with no name
};

struct fakeFile {
    std::string content;
    long errorAfter = -1;    // a read fails once this many bytes were delivered
    long sizeAtOpening = -1; // the size openSource tells, when not the content's
};

struct fakeWorld {
    std::map<std::string, fakeDir> dirs;   // by absolute path, "/" for the root
    std::map<std::string, fakeFile> files; // by absolute path
    std::string cwd = "/";
    std::size_t readChunk = 1 << 16;
    std::vector<std::string> opened; // every path handed to openSource, in order
    std::vector<std::string> calls;  // "enter NAME", "leave", "chdir PATH", "clear", "wait", ...
    std::string walkStart;           // where the walk began
    bool cannotHoldStart = false;
    // The paths of `opened` that the walk said were listed as plain files.
    std::vector<std::string> openedAsListedPlainFiles;
};

extern fakeWorld fake;

// Empties the world and leaves the process at the root.
void resetFake();
