// The platform services on POSIX systems: the directory listing and changes, source files, and
// the controlling terminal as the console.

#include "platform/platform.h"
#include "platform/terminal_traits.h"

#include <algorithm>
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

// A narrower off_t makes readdir fail on an entry whose offset or inode number does not fit.
static_assert(sizeof(off_t) >= 8, "build with -D_FILE_OFFSET_BITS=64, as CMakeLists.txt does");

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
// The mode given back at the end: the terminal's at the start, or one that another program set
// while the run held the terminal.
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

// The modes the run sets, both reading every key at once and without echo: during the walk
// Ctrl+C and Ctrl+Z keep their effect, and in the key wait they are keys too. Another run that
// starts while this one holds the terminal derives the same raw mode from either, so that each
// takes the other's modes for its own.
struct termios walkMode;
struct termios rawMode;
// The one of the two that the run keeps on the terminal, null while it keeps none.
struct termios* heldMode = nullptr;
// Bracketed paste, where the terminal database says the terminal has it.
terminalTraits traits;
bool pastesBracketed = false;

void deriveModes() {
    walkMode = savedMode;
    walkMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    walkMode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    walkMode.c_cc[VMIN] = 1;
    walkMode.c_cc[VTIME] = 0;
    rawMode = walkMode;
    rawMode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    rawMode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | BRKINT | PARMRK);
}

bool sameMode(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool isOurs(const struct termios& mode) {
    return sameMode(mode, walkMode) || sameMode(mode, rawMode);
}

bool inForeground() {
    return tcgetpgrp(ttyFd) == getpgrp();
}

// Puts the held mode on the terminal unless it is there already. A mode that another program
// set in the meantime becomes the one to give back, as the program will want it after this
// run. Safe in a signal handler; the main line calls it with the handled signals blocked.
bool takeTerminal() {
    struct termios now;
    if (heldMode == nullptr || !inForeground() || tcgetattr(ttyFd, &now) != 0) {
        return false;
    }
    if (sameMode(now, *heldMode)) {
        return true;
    }
    if (!isOurs(now)) {
        savedMode = now;
    }
    // TCSANOW keeps keys already typed; TCSAFLUSH would throw them away.
    if (tcsetattr(ttyFd, TCSANOW, heldMode) != 0) {
        return false;
    }
    // What the terminal made of the mode is what later comparisons see.
    tcgetattr(ttyFd, heldMode);
    if (heldMode == &rawMode && !traits.pasteOn.empty()) {
        pastesBracketed = writeAll(ttyFd, traits.pasteOn.data(), traits.pasteOn.size());
    }
    return true;
}

// Gives the terminal its saved mode back, but only from a mode of the run's own: a mode that
// another program set since is left to that program. Safe in a signal handler.
void giveTerminalBack() {
    struct termios now;
    if (heldMode == nullptr || !inForeground() || tcgetattr(ttyFd, &now) != 0 || !isOurs(now)) {
        return;
    }
    if (pastesBracketed) {
        writeAll(ttyFd, traits.pasteOff.data(), traits.pasteOff.size());
        pastesBracketed = false;
    }
    tcsetattr(ttyFd, TCSANOW, &savedMode);
}

// Whether a signal's default action ends the process; those that stop, continue or are
// ignored by default keep their default while the run holds the terminal.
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
bool handlersInstalled = false;
sigset_t handledSignals;

// Keeps the handlers below out while the main line compares and sets modes.
class handlersHeldOff {
  public:
    handlersHeldOff() { sigprocmask(SIG_BLOCK, &handledSignals, &before); }
    ~handlersHeldOff() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    handlersHeldOff(const handlersHeldOff&) = delete;
    handlersHeldOff& operator=(const handlersHeldOff&) = delete;

  private:
    sigset_t before;
};

// The terminal gets its mode back, then the signal does what it would have done.
void restoreAndDie(int sig) {
    giveTerminalBack();
    signal(sig, SIG_DFL);
    raise(sig);
}

// A stop gives the terminal back for the time the program is stopped, as an editor does.
void restoreAndStop(int sig) {
    int saved = errno;
    giveTerminalBack();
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
    takeTerminal();
    errno = saved;
}

void takeTerminalAgain(int) {
    int saved = errno;
    takeTerminal();
    errno = saved;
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
    // A stop and its continuation must not fail a write of the listing.
    action.sa_flags = SA_RESTART;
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
            installHandler(sig, takeTerminalAgain);
        } else if (endsTheProcess(sig)) {
            installHandler(sig, restoreAndDie);
        } else {
            handlerInstalled[sig] = false;
        }
    }
    handlersInstalled = true;
}

void removeSignalRestore() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (handlerInstalled[sig]) {
            sigaction(sig, &previousActions[sig], nullptr);
            handlerInstalled[sig] = false;
        }
    }
    handlersInstalled = false;
}

// Holds the terminal in `mode` from now on; false when the mode cannot be set.
bool holdTerminal(struct termios* mode) {
    if (!handlersInstalled) {
        deriveModes();
        installSignalRestore();
    }
    handlersHeldOff heldOff;
    heldMode = mode;
    return takeTerminal();
}

void releaseTerminal() {
    {
        handlersHeldOff heldOff;
        giveTerminalBack();
        heldMode = nullptr;
    }
    removeSignalRestore();
}

// Whatever comes with a key arrives within this gap: the rest of its sequence, a paste, a burst
// of mouse reports.
constexpr int sequenceGapMs = 50;
// An endless stream of input cannot hold up the end for longer than this.
constexpr int drainLimitMs = 1000;
// The end of a bracketed paste, or the release of a mouse button, is awaited for this long
// after the key, however slowly it comes.
constexpr int pendingLimitMs = 2000;
// While waiting for a key, the mode is checked this often, in case another program changed it.
constexpr int modeCheckMs = 100;

long long nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Follows the input that comes with a key far enough to tell whether a bracketed paste or a
// mouse click is still under way: a paste until its end mark, a button press until a release.
class inputFollower {
  public:
    inputFollower(const std::string& pasteStart, const std::string& pasteEnd)
        : start(pasteStart), end(pasteEnd) {}

    void follow(const unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            take(data[i]);
        }
    }

    // A paste or a click under way, or a mark or report of one cut short: only a key's own
    // sequence ("ESC [" is Alt+[) comes whole.
    bool underWay() const {
        return inPaste || buttonDown || state == x10 || state == sgr || startCutShort();
    }

  private:
    void take(unsigned char b) {
        if (recentSize == sizeof recent) {
            std::memmove(recent, recent + 1, sizeof recent - 1);
            --recentSize;
        }
        recent[recentSize++] = static_cast<char>(b);
        if (inPaste) {
            inPaste = !endsWith(end);
            return;
        }
        if (endsWith(start)) {
            inPaste = true;
            state = idle;
            return;
        }
        followMouse(b);
    }

    bool startCutShort() const {
        for (std::size_t n = std::min(recentSize, start.size() - 1); n > 2 && !start.empty(); --n) {
            if (std::memcmp(recent + recentSize - n, start.data(), n) == 0) {
                return true;
            }
        }
        return false;
    }

    bool endsWith(const std::string& mark) const {
        return !mark.empty() && mark.size() <= recentSize &&
               std::memcmp(recent + recentSize - mark.size(), mark.data(), mark.size()) == 0;
    }

    // Mouse reports: X10 "ESC [ M" and three bytes, the first the button plus 32; SGR
    // "ESC [ < button ; column ; row" ended by M for a press, m for a release.
    void followMouse(unsigned char b) {
        switch (state) {
        case idle:
            state = b == 0x1b ? escape : idle;
            return;
        case escape:
            state = b == '[' ? csi : b == 0x1b ? escape : idle;
            return;
        case csi:
            if (b == 'M') {
                state = x10;
                x10Left = 3;
            } else if (b == '<') {
                state = sgr;
                field = 0;
                button = 0;
            } else {
                state = b == 0x1b ? escape : idle;
            }
            return;
        case x10:
            if (x10Left == 3) {
                report(static_cast<unsigned>(b) - 32, (static_cast<unsigned>(b) - 32) % 4 == 3);
            }
            state = --x10Left > 0 ? x10 : idle;
            return;
        case sgr:
            if (b >= '0' && b <= '9') {
                if (field == 0 && button < 10000) {
                    button = button * 10 + (b - '0');
                }
            } else if (b == ';') {
                ++field;
            } else if ((b == 'M' || b == 'm') && field == 2) {
                report(button, b == 'm');
                state = idle;
            } else {
                state = b == 0x1b ? escape : idle;
            }
            return;
        }
    }

    // Motion (32) and the wheel (64) have no release to wait for.
    void report(unsigned code, bool release) {
        if (release) {
            buttonDown = false;
        } else if ((code & 96) == 0 && code % 4 != 3) {
            buttonDown = true;
        }
    }

    const std::string& start;
    const std::string& end;
    char recent[16];
    std::size_t recentSize = 0;
    bool inPaste = false;
    bool buttonDown = false;
    enum { idle, escape, csi, x10, sgr } state = idle;
    int x10Left = 0;
    int field = 0;
    unsigned button = 0;
};

// Waits for input while holding the terminal raw, and reads what is there; false when the
// terminal cannot be read.
bool awaitKey(int fd, inputFollower& input) {
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, modeCheckMs);
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (r <= 0) {
            // A run continued in the background leaves the terminal to the foreground.
            if (!inForeground()) {
                return false;
            }
            // Another run that ended, or another program, may have set a mode of its own.
            handlersHeldOff heldOff;
            takeTerminal();
            continue;
        }
        unsigned char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            input.follow(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        }
    }
}

// Reads and drops what came with the key until the input has been quiet for the gap, and a
// paste or a click under way has ended, then drops what is still queued, so that none of it
// reaches the shell.
void discardTheRest(int fd, inputFollower& input) {
    long long start = nowMs();
    for (;;) {
        long long elapsed = nowMs() - start;
        long long wait = input.underWay()         ? pendingLimitMs - elapsed
                         : elapsed < drainLimitMs ? sequenceGapMs
                                                  : 0;
        if (wait <= 0) {
            break;
        }
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(wait));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        unsigned char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            input.follow(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    tcflush(fd, TCIFLUSH);
}

} // namespace

void stopForLackOfMemory() {
    if (ttyFd >= 0) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);
        giveTerminalBack();
    }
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
        holdTerminal(&walkMode);
    }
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
    // A run stopped during the walk may have been continued in the background.
    if (fd < 0 || !inForeground()) {
        return;
    }
    traits = describeTerminal(fd);
    writeAll(fd, traits.clear.data(), traits.clear.size());
}

void waitForKey() {
    int fd = consoleFd();
    if (fd < 0) {
        return;
    }
    if (holdTerminal(&rawMode)) {
        // Reads never block, so that the mode is checked while no key comes.
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        inputFollower input(traits.pasteStart, traits.pasteEnd);
        if (awaitKey(fd, input)) {
            discardTheRest(fd, input);
        }
        fcntl(fd, F_SETFL, flags);
    }
    releaseTerminal();
}
