// The directory walk: depth first in the platform's order, into plain directories only, each
// selected file handed to the scanner by its bare name.

#include "driver/walk.h"

#include "extract/scanner.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

bool hasSourceExtension(const char* name) {
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) {
        return false;
    }
    const char* ext = dot + 1;
    return std::strcmp(ext, "CPP") == 0 || std::strcmp(ext, "C") == 0 || std::strcmp(ext, "H") == 0;
}

namespace {

// The enumeration reports every directory, and files neither hidden nor system.
bool isReported(unsigned attributes) {
    return (attributes & attrDirectory) != 0 || (attributes & (attrHidden | attrSystem)) == 0;
}

// One directory of the walk: its enumeration (null when it could not be enumerated) and the
// name it was entered by from the level above.
struct level {
    enumeration* e;
    std::string name;
};

// Comes back to the innermost level from the start of the walk, entering each level by its
// name again and checking that it is the directory that was enumerated there.
bool comeBackDown(const std::vector<level>& levels) {
    if (!returnToWalkStart() || !returnedTo(levels.front().e)) {
        return false;
    }
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (!enterDirectory(levels[i].name.c_str()) || !returnedTo(levels[i].e)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Depth-first like a recursion, but with the levels on the heap, so that the depth of a tree
// is bounded by memory and not by the stack.
walkReport walkDirectory() {
    walkReport report;
    bool canComeBack = holdWalkStart();
    std::vector<level> levels;
    errno = 0;
    enumeration* first = openEnumeration();
    // Only the start directory is named when it cannot be listed; the levels below pass in silence.
    report.startListingError = first != nullptr ? 0 : errno != 0 ? errno : EACCES;
    levels.push_back({first, std::string()});
    canComeBack = canComeBack && levels.front().e != nullptr;
    while (!levels.empty()) {
        level& current = levels.back();
        dirEntry entry;
        if (current.e == nullptr || !nextEntry(current.e, &entry)) {
            if (current.e != nullptr) {
                // A directory removed while it was walked lost what was still to be read in it.
                report.treeChanged = report.treeChanged || currentDirectoryRemoved();
                closeEnumeration(current.e);
            }
            levels.pop_back();
            leaveDirectory();
            // A subdirectory moved elsewhere while it was walked makes ".." lead outside the
            // tree: go back down from the start, or end the walk when that fails too.
            if (!levels.empty() && !returnedTo(levels.back().e)) {
                report.treeChanged = true;
                if (!canComeBack || !comeBackDown(levels)) {
                    for (level& l : levels) {
                        closeEnumeration(l.e);
                    }
                    levels.clear();
                }
            }
            continue;
        }
        if (!isReported(entry.attributes)) {
            continue;
        }
        if (entry.attributes == attrDirectory) {
            if (std::strcmp(entry.name, ".") != 0 && std::strcmp(entry.name, "..") != 0 &&
                enterDirectory(entry.name)) {
                std::string name = entry.name;
                levels.push_back({openEnumeration(), std::move(name)});
            }
            continue;
        }
        if (hasSourceExtension(entry.name)) {
            scanSource(entry.name, (entry.attributes & (attrDirectory | attrReparsePoint)) == 0);
        }
    }
    releaseWalkStart();
    return report;
}
