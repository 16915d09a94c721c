// The current directory on POSIX systems: the changes of the walk and to the directory the user
// names, the walk's start, and the program's first argument as a name.

#include "platform/platform.h"
#include "platform/posix_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool currentDirectoryRemoved() {
    // A removed directory has no links left, not even its own ".".
    struct stat st;
    return stat(".", &st) == 0 && st.st_nlink == 0;
}

namespace {

int walkStart = -1;

} // namespace

bool holdWalkStart() {
    // Reading asks no more than the start's enumeration does, which opens it the same way.
    walkStart = openNoCtty(".", O_RDONLY | O_DIRECTORY);
    if (walkStart < 0) {
        stopIfOutOfMemory();
    }
    return walkStart >= 0;
}

bool returnToWalkStart() {
    if (walkStart < 0 || fchdir(walkStart) != 0) {
        stopIfOutOfMemory();
        return false;
    }
    return true;
}

void releaseWalkStart() {
    if (walkStart >= 0) {
        close(walkStart);
        walkStart = -1;
    }
}

const char* startArgument(int argc, char** argv) {
    return argc > 1 ? argv[1] : nullptr;
}

int changeDirectory(const char* path) {
    if (chdir(path) == 0) {
        return 0;
    }
    stopIfOutOfMemory();
    return errno;
}

bool enterDirectory(const char* name) {
    // Opening without following a link means an entry swapped for one is never entered.
    int fd = openNoCtty(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        stopIfOutOfMemory();
        return false;
    }
    bool entered = fchdir(fd) == 0;
    int error = errno;
    close(fd);
    if (!entered) {
        errno = error;
        stopIfOutOfMemory();
    }
    return entered;
}

bool leaveDirectory() {
    if (chdir("..") != 0) {
        stopIfOutOfMemory();
        return false;
    }
    return true;
}
