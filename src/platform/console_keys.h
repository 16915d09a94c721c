#pragma once

// Which console input events end the key wait, kept apart from the console so that it can be
// tested without one. The numbers are those of the Windows console input records.

constexpr unsigned consoleKeyEvent = 0x0001;

// Whether one input record ends the wait: a key going down that is not a modifier or a lock
// key on its own. A record that is not a key event ends nothing.
bool endsKeyWait(unsigned eventType, bool keyDown, unsigned virtualKey);
