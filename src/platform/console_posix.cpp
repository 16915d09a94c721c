// The controlling terminal as the console on POSIX systems: held in the run's own modes, given
// back however the run ends, and cleared.

#include "platform/console_posix.h"
#include "platform/platform.h"
#include "platform/terminal_traits.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal that consoleFd opened; -2 until it has tried.
int ttyFd = -2;
// Its clear and bracketed paste, where the terminal database says the terminal has them.
terminalTraits traits;
// The mode given back at the end: the terminal's at the start, or one that another program set
// while the run held the terminal.
struct termios savedMode;

// The modes the run sets, both reading every key at once and without echo: during the walk
// Ctrl+C and Ctrl+Z keep their effect, and in the key wait they are keys too. Another run that
// starts while this one holds the terminal derives the same raw mode from either, so that each
// takes the other's modes for its own.
struct termios walkMode;
struct termios rawMode;
// The one of the two that the run keeps on the terminal, null while it keeps none.
struct termios* heldMode = nullptr;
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
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    handlerInstalled[sig] = sigaction(sig, &action, nullptr) == 0;
}

// A stack overflow leaves no room for a handler on the stack that overflowed.
alignas(16) char handlerStack[64 * 1024];

void installSignalRestore() {
    stack_t alternate{};
    alternate.ss_sp = handlerStack;
    alternate.ss_size = sizeof handlerStack;
    sigaltstack(&alternate, nullptr);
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

} // namespace

int consoleFd() {
    if (ttyFd != -2) {
        return ttyFd;
    }
    ttyFd = -1;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    // Looked up before the run takes any mode, so that whatever goes wrong in reading the
    // terminal's entry leaves the terminal as it was.
    traits = describeTerminal(ttyFd);
    return ttyFd;
}

const terminalTraits& consoleTraits() {
    return traits;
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

bool inForeground() {
    return tcgetpgrp(ttyFd) == getpgrp();
}

bool holdTerminalForWalk() {
    return holdTerminal(&walkMode);
}

bool holdTerminalRaw() {
    return holdTerminal(&rawMode);
}

void retakeTerminal() {
    handlersHeldOff heldOff;
    takeTerminal();
}

void releaseTerminal() {
    {
        handlersHeldOff heldOff;
        giveTerminalBack();
        heldMode = nullptr;
    }
    removeSignalRestore();
}

void giveTerminalBackBeforeExit() {
    if (ttyFd >= 0) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);
        giveTerminalBack();
    }
}

bool outputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

// A terminal takes the bytes of a name; the listing writes them.
int writeConsoleLine(int, const char*, std::size_t) {
    return 0;
}

void clearConsole() {
    int fd = consoleFd();
    // A run stopped during the walk may have been continued in the background.
    if (fd < 0 || !inForeground()) {
        return;
    }
    writeAll(fd, traits.clear.data(), traits.clear.size());
}
