// The input that follows a key on a POSIX terminal: bracketed pastes and mouse reports.

#include "platform/key_input_posix.h"

#include <algorithm>
#include <cstring>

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
