// The process on POSIX systems: its start-up, and its end for lack of memory.

#include "platform/console_posix.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A closed standard stream would hand its number to the next file opened, the terminal among
// them; keep 0 to 2 taken. The root directory can always be opened, and writes to it fail as
// they would have on the closed stream.
void plugStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int plug = open("/", O_RDONLY | O_DIRECTORY);
            if (plug >= 0 && plug != fd) {
                dup2(plug, fd);
                close(plug);
            }
        }
    }
}

} // namespace

void stopForLackOfMemory() {
    giveTerminalBackBeforeExit();
    static const char message[] = "classtree: out of memory\n";
    writeAll(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

void startPlatform() {
    plugStandardStreams();
    // Past a file-size limit the write fails with EFBIG, which is reported, instead of ending
    // the run in silence.
    signal(SIGXFSZ, SIG_IGN);
    // Keys typed during the walk must reach the wait whole, with none taken by line editing.
    // A pager reading the listing may take the terminal at the same time, and would take the
    // mode it found for the one to give back, so then the terminal is left as it is until the
    // wait.
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        return;
    }
    if (consoleFd() >= 0) {
        holdTerminalForWalk();
    }
}
