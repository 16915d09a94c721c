#include "driver/walk.h"

#include "extract/scanner.h"
#include "platform/platform.h"

#include <cstring>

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

} // namespace

void walkDirectory() {
    if (enumeration* e = openEnumeration()) {
        dirEntry entry;
        while (nextEntry(e, &entry)) {
            if (!isReported(entry.attributes)) {
                continue;
            }
            if (entry.attributes == attrDirectory) {
                if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) {
                    continue;
                }
                if (enterDirectory(entry.name)) {
                    walkDirectory();
                    // Somewhere else now: going on would walk outside the tree.
                    if (!returnedTo(e)) {
                        break;
                    }
                }
                continue;
            }
            if (hasSourceExtension(entry.name)) {
                scanSource(entry.name);
            }
        }
        closeEnumeration(e);
    }
    leaveDirectory();
}
