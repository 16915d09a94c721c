// Which console input records end the key wait on Windows, and which of those that follow
// belong to the key that ended it.

#include "platform/key_input_win32.h"
#include "platform/wide_names.h"

#include <windows.h>

static_assert(consoleKeyEvent == KEY_EVENT);

bool endsKeyWait(unsigned eventType, bool keyDown, unsigned virtualKey) {
    if (eventType != consoleKeyEvent || !keyDown) {
        return false;
    }
    // Modifier and lock keys on their own, the Windows keys among them.
    switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return false;
    default:
        return true;
    }
}

keyDrain startDrain(unsigned virtualKey, char16_t unit) {
    return {virtualKey, false, isHighSurrogate(unit)};
}

bool drainAwaits(const keyDrain& drain) {
    return !drain.released || drain.secondHalfDue;
}

bool drainTakes(keyDrain& drain, unsigned eventType, bool keyDown, unsigned virtualKey,
                char16_t unit) {
    if (eventType != consoleKeyEvent) {
        return false;
    }
    if (drain.secondHalfDue && keyDown && isLowSurrogate(unit)) {
        drain.secondHalfDue = false;
        drain.virtualKey = virtualKey;
        drain.released = false;
    } else if (virtualKey == drain.virtualKey) {
        drain.released = !keyDown;
    } else if (!(drain.secondHalfDue && !keyDown)) {
        return false;
    }
    return true;
}
