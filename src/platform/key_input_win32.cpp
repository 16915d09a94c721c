// The key wait on the Windows console: which input records end it, and which of those that
// follow belong to the key that ended it.

#include "platform/key_input_win32.h"
#include "platform/console_win32.h"
#include "platform/platform.h"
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

namespace {

// Reads the records that belong to the key that ended the wait, so that none of them reaches the
// next program.
void drainKey(HANDLE input, const KEY_EVENT_RECORD& ended) {
    keyDrain drain = startDrain(ended.wVirtualKeyCode, ended.uChar.UnicodeChar);
    // A key is let go within a moment; input that never brings its release is not waited on.
    while (drainAwaits(drain) && WaitForSingleObject(input, 500) == WAIT_OBJECT_0) {
        INPUT_RECORD next;
        DWORD n = 0;
        if (!PeekConsoleInputW(input, &next, 1, &n) || n != 1) {
            return;
        }
        bool isKey = next.EventType == KEY_EVENT;
        const KEY_EVENT_RECORD& k = next.Event.KeyEvent;
        if (!drainTakes(drain, next.EventType, isKey && k.bKeyDown, isKey ? k.wVirtualKeyCode : 0,
                        isKey ? k.uChar.UnicodeChar : u'\0')) {
            return;
        }
        ReadConsoleInputW(input, &next, 1, &n);
    }
}

} // namespace

void waitForKey() {
    HANDLE input = holdConsoleInput();
    if (input == INVALID_HANDLE_VALUE) {
        return;
    }
    if (setConsoleInputRaw()) {
        INPUT_RECORD record;
        DWORD n;
        while (ReadConsoleInputW(input, &record, 1, &n) && n == 1) {
            bool isKey = record.EventType == KEY_EVENT;
            if (endsKeyWait(record.EventType, isKey && record.Event.KeyEvent.bKeyDown,
                            isKey ? record.Event.KeyEvent.wVirtualKeyCode : 0)) {
                drainKey(input, record.Event.KeyEvent);
                break;
            }
        }
    }
    releaseConsoleInput();
}
