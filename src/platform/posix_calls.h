#pragma once

// What the POSIX listing and directory files share in calling the system, for those files alone.

#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>

// Memory exhausted in the kernel or the C library ends the run as a failed allocation does,
// instead of passing for an entry that cannot be read.
inline void stopIfOutOfMemory() {
    if (errno == ENOMEM) {
        stopForLackOfMemory();
    }
}

inline int openNoCtty(const char* path, int flags) {
    return open(path, flags | O_NOCTTY | O_CLOEXEC);
}
