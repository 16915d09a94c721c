#include "platform/platform.h"
#include "platform/terminal_database.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utility>

// The whole listing is read when the enumeration opens, so that no directory descriptor stays
// open while the levels below are walked.
struct enumeration {
    std::string entries; // each entry: its attribute word, then its name and a NUL
    std::size_t next;
    dev_t device;
    ino_t inode;
};

namespace {

// Memory exhausted in the kernel or the C library ends the run as a failed allocation does,
// instead of passing for an entry that cannot be read.
void stopIfOutOfMemory() {
    if (errno == ENOMEM) {
        stopForLackOfMemory();
    }
}

// Attribute word of an entry: a plain directory is 0x10 alone, a link carries 0x400 (and 0x10
// when it leads to a directory), and anything that is neither file nor directory is left out.
bool attributesOf(int dirFd, const dirent* d, unsigned* attributes) {
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            stopIfOutOfMemory();
            return false;
        }
        type = IFTODT(st.st_mode);
    }
    switch (type) {
    case DT_DIR:
        *attributes = attrDirectory;
        return true;
    case DT_REG:
        *attributes = attrArchive;
        return true;
    case DT_LNK: {
        *attributes = attrReparsePoint;
        struct stat st;
        if (fstatat(dirFd, d->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) {
                *attributes |= attrDirectory;
            } else if (S_ISREG(st.st_mode)) {
                *attributes |= attrArchive;
            }
        } else {
            stopIfOutOfMemory();
        }
        return true;
    }
    default:
        return false;
    }
}

int openNoCtty(const char* path, int flags) {
    return open(path, flags | O_NOCTTY | O_CLOEXEC);
}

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

// The controlling terminal, opened on first use; -1 when there is none or its mode is fixed.
int ttyFd = -2;
struct termios savedMode;

int consoleFd() {
    if (ttyFd != -2) {
        return ttyFd;
    }
    ttyFd = -1;
    int fd = openNoCtty("/dev/tty", O_RDWR);
    if (fd < 0) {
        return -1;
    }
    // A background job would be stopped by the terminal, so only the foreground job uses it;
    // setting the mode it already has tells whether it can be set at all.
    if (tcgetpgrp(fd) != getpgrp() || tcgetattr(fd, &savedMode) != 0 ||
        tcsetattr(fd, TCSANOW, &savedMode) != 0) {
        close(fd);
        return -1;
    }
    ttyFd = fd;
    return ttyFd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The mode the key wait sets; the handlers below set it again when the program continues.
struct termios rawMode;

// Whether a signal's default action ends the process; those that stop, continue or are
// ignored by default keep their default during the wait.
bool endsTheProcess(int sig) {
    switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

struct sigaction previousActions[NSIG];
bool handlerInstalled[NSIG];
sigset_t handledSignals;

void setModeFromHandler(const struct termios& mode) {
    int saved = errno;
    tcsetattr(ttyFd, TCSANOW, &mode);
    errno = saved;
}

// The terminal gets its mode back, then the signal does what it would have done.
void restoreAndDie(int sig) {
    tcsetattr(ttyFd, TCSANOW, &savedMode);
    signal(sig, SIG_DFL);
    raise(sig);
}

// A stop gives the terminal back for the time the program is stopped, as an editor does.
void restoreAndStop(int sig) {
    int saved = errno;
    tcsetattr(ttyFd, TCSANOW, &savedMode);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    struct sigaction handler;
    sigaction(sig, &byDefault, &handler);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    raise(sig);
    // The stop takes effect here; the program goes on from here once continued.
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    sigaction(sig, &handler, nullptr);
    // The system discards a stop in an orphaned process group, and then no SIGCONT follows.
    tcsetattr(ttyFd, TCSANOW, &rawMode);
    errno = saved;
}

void rawAgain(int) {
    setModeFromHandler(rawMode);
}

void installHandler(int sig, void (*handler)(int)) {
    handlerInstalled[sig] = false;
    // A signal ignored when the program started stays ignored.
    if (sigaction(sig, nullptr, &previousActions[sig]) != 0 ||
        previousActions[sig].sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = handledSignals;
    handlerInstalled[sig] = sigaction(sig, &action, nullptr) == 0;
}

void installSignalRestore() {
    sigemptyset(&handledSignals);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (endsTheProcess(sig) || sig == SIGTSTP || sig == SIGCONT) {
            sigaddset(&handledSignals, sig);
        }
    }
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGTSTP) {
            installHandler(sig, restoreAndStop);
        } else if (sig == SIGCONT) {
            installHandler(sig, rawAgain);
        } else if (endsTheProcess(sig)) {
            installHandler(sig, restoreAndDie);
        } else {
            handlerInstalled[sig] = false;
        }
    }
}

void removeSignalRestore() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (handlerInstalled[sig]) {
            sigaction(sig, &previousActions[sig], nullptr);
        }
    }
}

// Waits for one byte from the terminal; -1 when the terminal cannot be read.
int readKeyByte(int fd) {
    unsigned char b;
    ssize_t n;
    do {
        n = read(fd, &b, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? b : -1;
}

// Whatever comes with a key arrives within this gap: the rest of its sequence, a paste, a burst
// of mouse reports.
constexpr int sequenceGapMs = 50;
// An endless stream of input cannot hold up the end for longer than this.
constexpr int drainLimitMs = 1000;

long long nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads and drops what came with the key until the input has been quiet for the gap, then drops
// what is still queued, so that none of it reaches the shell.
void discardTheRest(int fd) {
    long long deadline = nowMs() + drainLimitMs;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, sequenceGapMs);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        unsigned char buffer[512];
        if (r <= 0 || nowMs() >= deadline || read(fd, buffer, sizeof buffer) <= 0) {
            break;
        }
    }
    tcflush(fd, TCIFLUSH);
}

} // namespace

void stopForLackOfMemory() {
    static const char message[] = "classtree: out of memory\n";
    writeAll(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

void startPlatform() {
    plugStandardStreams();
    // Past a file-size limit the write fails with EFBIG, which is reported, instead of ending
    // the run in silence.
    signal(SIGXFSZ, SIG_IGN);
}

enumeration* openEnumeration() {
    int fd = openNoCtty(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        stopIfOutOfMemory();
        return nullptr;
    }
    struct stat st;
    DIR* dir = fstat(fd, &st) == 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
        stopIfOutOfMemory();
        return nullptr;
    }
    std::string entries;
    try {
        // A read error ends the listing with the entries read so far.
        errno = 0;
        while (const dirent* d = readdir(dir)) {
            unsigned attributes;
            if (attributesOf(fd, d, &attributes)) {
                char word[sizeof attributes];
                std::memcpy(word, &attributes, sizeof attributes);
                entries.append(word, sizeof word);
                entries.append(d->d_name, std::strlen(d->d_name) + 1);
            }
            errno = 0;
        }
        stopIfOutOfMemory();
    } catch (...) {
        closedir(dir);
        throw;
    }
    closedir(dir);
    entries.shrink_to_fit();
    return new enumeration{std::move(entries), 0, st.st_dev, st.st_ino};
}

bool nextEntry(enumeration* e, dirEntry* entry) {
    if (e->next >= e->entries.size()) {
        return false;
    }
    const char* at = e->entries.data() + e->next;
    std::memcpy(&entry->attributes, at, sizeof entry->attributes);
    entry->name = at + sizeof entry->attributes;
    e->next += sizeof entry->attributes + std::strlen(entry->name) + 1;
    return true;
}

void closeEnumeration(enumeration* e) {
    delete e;
}

bool returnedTo(const enumeration* e) {
    struct stat st;
    if (stat(".", &st) != 0) {
        stopIfOutOfMemory();
        return false;
    }
    return st.st_dev == e->device && st.st_ino == e->inode;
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

sourceHandle openSource(const char* name, std::uint64_t* size, bool listedAsPlainFile) {
    // Opening a FIFO or a device has effects of its own, so a link, or a name whose type is not
    // known, is opened only if it names a regular file.
    struct stat st;
    if (!listedAsPlainFile) {
        if (stat(name, &st) != 0) {
            stopIfOutOfMemory();
            return noSource;
        }
        if (!S_ISREG(st.st_mode)) {
            return noSource;
        }
    }
    // Non-blocking and without a controlling terminal, in case the entry is swapped in between;
    // the check after opening catches the swap.
    int fd = openNoCtty(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        stopIfOutOfMemory();
        return noSource;
    }
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        stopIfOutOfMemory();
        return noSource;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return noSource;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

long readSource(sourceHandle file, unsigned char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = read(static_cast<int>(file), buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            stopIfOutOfMemory();
        }
        return static_cast<long>(n);
    }
}

void closeSource(sourceHandle file) {
    close(static_cast<int>(file));
}

bool outputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void clearConsole() {
    int fd = consoleFd();
    if (fd < 0) {
        return;
    }
    std::string clear = terminalClearSequence(fd);
    writeAll(fd, clear.data(), clear.size());
}

void waitForKey() {
    int fd = consoleFd();
    if (fd < 0) {
        return;
    }
    rawMode = savedMode;
    rawMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    rawMode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | PARMRK);
    rawMode.c_cc[VMIN] = 1;
    rawMode.c_cc[VTIME] = 0;
    installSignalRestore();
    // TCSANOW keeps keys already typed; TCSAFLUSH would throw them away.
    if (tcsetattr(fd, TCSANOW, &rawMode) == 0) {
        if (readKeyByte(fd) >= 0) {
            discardTheRest(fd);
        }
        tcsetattr(fd, TCSANOW, &savedMode);
    }
    removeSignalRestore();
}
