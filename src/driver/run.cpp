// The run sequence: the start directory, the walk, the listing and the notices after it.

#include "driver/run.h"

#include "driver/walk.h"
#include "extract/class_table.h"
#include "platform/platform.h"
#include "report/hierarchy.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

std::string startDirectoryNotice(const char* argument, int error) {
    std::string line = "classtree: cannot enter \"";
    line += shieldedText(argument, false);
    line += "\": ";
    line += std::strerror(error);
    line += "; the current directory was examined instead\n";
    return line;
}

std::string startListingNotice(const char* argument, int error) {
    std::string line = "classtree: cannot list ";
    if (argument != nullptr) {
        line += "\"";
        line += shieldedText(argument, false);
        line += "\"";
    } else {
        line += "the current directory";
    }
    line += ": ";
    line += std::strerror(error);
    line += "; nothing in it was examined\n";
    return line;
}

namespace {

void noMemoryLeft() {
    stopForLackOfMemory();
}

} // namespace

int runClassTree(int argc, char** argv) {
    // A failed allocation ends the run at once: throwing would need memory of its own.
    std::set_new_handler(noMemoryLeft);
    // Only for telling which characters a terminal can be shown.
    errno = 0;
    if (std::setlocale(LC_CTYPE, "") == nullptr && errno == ENOMEM) {
        stopForLackOfMemory();
    }
    startPlatform();
    try {
        // A start directory that cannot be entered leaves the walk where the program started;
        // the listing is followed by a line that says so, as it is by one for a moved tree.
        std::string notice;
        const char* start = startArgument(argc, argv);
        if (start != nullptr) {
            if (int error = changeDirectory(start); error != 0) {
                notice = startDirectoryNotice(start, error);
                start = nullptr;
            }
        }
        reset();
        walkReport walked = walkDirectory();
        if (walked.treeChanged) {
            notice +=
                "classtree: the tree changed during the walk; the listing may be incomplete\n";
        }
        if (walked.startListingError != 0) {
            notice += startListingNotice(start, walked.startListingError);
        }
        return showHierarchy(notice) ? 0 : 1;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    stopForLackOfMemory();
}
