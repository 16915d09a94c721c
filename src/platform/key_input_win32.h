#pragma once

// Which console input records end the key wait, and which of those that follow belong to the key
// that ended it, kept apart from the console so that they can be tested without one. The numbers
// are those of the Windows console input records.

constexpr unsigned consoleKeyEvent = 0x0001;

// Whether one input record ends the wait: a key going down that is not a modifier or a lock
// key on its own. A record that is not a key event ends nothing.
bool endsKeyWait(unsigned eventType, bool keyDown, unsigned virtualKey);

// The records still to come of the key that ended the wait: its repeats, its release, and the
// second half of a character that UTF-16 writes in two.
struct keyDrain {
    unsigned virtualKey;
    bool released;
    bool secondHalfDue;
};

// The drain after the key that ended the wait, with its virtual-key code and UTF-16 unit.
keyDrain startDrain(unsigned virtualKey, char16_t unit);
// Whether a record of the key may still come.
bool drainAwaits(const keyDrain& drain);
// Whether the next record belongs to the key, to be read so that it reaches no other program;
// the drain ends at the first that does not. A record that is not a key event never does.
bool drainTakes(keyDrain& drain, unsigned eventType, bool keyDown, unsigned virtualKey,
                char16_t unit);
