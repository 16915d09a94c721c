// The key wait on a POSIX terminal, and the input that follows a key: bracketed pastes and
// mouse reports.

#include "platform/key_input_posix.h"
#include "platform/console_posix.h"
#include "platform/platform.h"
#include "platform/terminal_traits.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

void inputFollower::follow(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        take(data[i]);
    }
}

bool inputFollower::underWay() const {
    return inPaste || buttonDown || state == x10 || state == sgr || startCutShort();
}

void inputFollower::take(unsigned char b) {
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

bool inputFollower::startCutShort() const {
    for (std::size_t n = std::min(recentSize, start.size() - 1); n > 2 && !start.empty(); --n) {
        if (std::memcmp(recent + recentSize - n, start.data(), n) == 0) {
            return true;
        }
    }
    return false;
}

bool inputFollower::endsWith(const std::string& mark) const {
    return !mark.empty() && mark.size() <= recentSize &&
           std::memcmp(recent + recentSize - mark.size(), mark.data(), mark.size()) == 0;
}

// Mouse reports: X10 "ESC [ M" and three bytes, the first the button plus 32; SGR
// "ESC [ < button ; column ; row" ended by M for a press, m for a release.
void inputFollower::followMouse(unsigned char b) {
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
void inputFollower::report(unsigned code, bool release) {
    if (release) {
        buttonDown = false;
    } else if ((code & 96) == 0 && code % 4 != 3) {
        buttonDown = true;
    }
}

namespace {

long long nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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
            retakeTerminal();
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

void waitForKey() {
    int fd = consoleFd();
    if (fd < 0) {
        return;
    }
    if (holdTerminalRaw()) {
        // Reads never block, so that the mode is checked while no key comes.
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const terminalTraits& traits = consoleTraits();
        inputFollower input(traits.pasteStart, traits.pasteEnd);
        if (awaitKey(fd, input)) {
            discardTheRest(fd, input);
        }
        fcntl(fd, F_SETFL, flags);
    }
    releaseTerminal();
}
