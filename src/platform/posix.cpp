#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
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

// Attribute word of an entry: a plain directory is 0x10 alone, a link carries 0x400 (and 0x10
// when it leads to a directory), and anything that is neither file nor directory is left out.
bool attributesOf(int dirFd, const dirent* d, unsigned* attributes) {
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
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

// A closed standard stream would hand its number to the next file opened; keep 0 to 2 taken.
// Read-only /dev/null makes writes to a closed stdout or stderr fail, as they would have.
void plugStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int plug = open("/dev/null", O_RDONLY | O_NOCTTY);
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

const int restoredSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previousActions[3];
bool handlerInstalled[3];

void restoreAndDie(int sig) {
    tcsetattr(ttyFd, TCSANOW, &savedMode);
    signal(sig, SIG_DFL);
    raise(sig);
}

void installSignalRestore() {
    for (int i = 0; i < 3; ++i) {
        handlerInstalled[i] = false;
        if (sigaction(restoredSignals[i], nullptr, &previousActions[i]) != 0 ||
            previousActions[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = restoreAndDie;
        sigemptyset(&action.sa_mask);
        for (int s : restoredSignals) {
            sigaddset(&action.sa_mask, s);
        }
        handlerInstalled[i] = sigaction(restoredSignals[i], &action, nullptr) == 0;
    }
}

void removeSignalRestore() {
    for (int i = 0; i < 3; ++i) {
        if (handlerInstalled[i]) {
            sigaction(restoredSignals[i], &previousActions[i], nullptr);
        }
    }
}

// One byte from the terminal; with a timeout, -1 when nothing came in time.
int readKeyByte(int fd, int timeoutMs) {
    if (timeoutMs >= 0) {
        struct pollfd p = {fd, POLLIN, 0};
        int r;
        do {
            r = poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
            return -1;
        }
    }
    unsigned char b;
    ssize_t n;
    do {
        n = read(fd, &b, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? b : -1;
}

// The bytes after a key's first one arrive together; a short wait is enough to collect them.
constexpr int sequenceGapMs = 50;

void consumeUtf8Tail(int fd, int lead) {
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    for (int i = 0; i < more; ++i) {
        int b = readKeyByte(fd, sequenceGapMs);
        if (b < 0x80 || b > 0xBF) {
            return;
        }
    }
}

// Reads the rest of an escape sequence (cursor, function and Alt keys) so none of it is left.
void consumeEscapeTail(int fd) {
    int b = readKeyByte(fd, sequenceGapMs);
    if (b == '[' || b == 'O') {
        // Parameters and intermediates up to one final byte; some terminals put a modifier
        // parameter after "ESC O" too.
        for (int i = 0; i < 64; ++i) {
            b = readKeyByte(fd, sequenceGapMs);
            if (b < 0 || (b >= 0x40 && b <= 0x7E)) {
                return;
            }
        }
    } else if (b >= 0xC0) {
        consumeUtf8Tail(fd, b);
    }
}

} // namespace

void startPlatform() {
    plugStandardStreams();
}

enumeration* openEnumeration() {
    int fd = openNoCtty(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    DIR* dir = fstat(fd, &st) == 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        close(fd);
        return nullptr;
    }
    std::string entries;
    try {
        // A read error ends the listing with the entries read so far.
        while (const dirent* d = readdir(dir)) {
            unsigned attributes;
            if (attributesOf(fd, d, &attributes)) {
                char word[sizeof attributes];
                std::memcpy(word, &attributes, sizeof attributes);
                entries.append(word, sizeof word);
                entries.append(d->d_name, std::strlen(d->d_name) + 1);
            }
        }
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
    return stat(".", &st) == 0 && st.st_dev == e->device && st.st_ino == e->inode;
}

bool changeDirectory(const char* path) {
    return chdir(path) == 0;
}

bool enterDirectory(const char* name) {
    // Opening without following a link means an entry swapped for one is never entered.
    int fd = openNoCtty(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    bool entered = fchdir(fd) == 0;
    close(fd);
    return entered;
}

bool leaveDirectory() {
    return chdir("..") == 0;
}

sourceHandle openSource(const char* name, std::uint64_t* size) {
    // Non-blocking, so that a FIFO behind a link cannot hold up the run; only regular files
    // are read.
    int fd = openNoCtty(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return noSource;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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
    // Cursor home, erase the display, erase the scrollback.
    static const char clear[] = "\x1b[H\x1b[2J\x1b[3J";
    writeAll(fd, clear, sizeof clear - 1);
}

void waitForKey() {
    int fd = consoleFd();
    if (fd < 0) {
        return;
    }
    struct termios raw = savedMode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | PARMRK);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    installSignalRestore();
    // TCSANOW keeps keys already typed; TCSAFLUSH would throw them away.
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
        int b = readKeyByte(fd, -1);
        if (b == 0x1B) {
            consumeEscapeTail(fd);
        } else if (b >= 0xC0) {
            consumeUtf8Tail(fd, b);
        }
        tcsetattr(fd, TCSANOW, &savedMode);
    }
    removeSignalRestore();
}
