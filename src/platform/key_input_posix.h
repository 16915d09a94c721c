#pragma once

// The input that comes with a key on a POSIX terminal, followed byte by byte apart from the
// terminal, so that it can be tested on bytes alone.

#include <cstddef>
#include <string>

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

// Follows the input that comes with a key far enough to tell whether a bracketed paste or a
// mouse click is still under way: a paste until its end mark, a button press until a release.
// The marks are those the terminal sends around a paste, both empty where it brackets none;
// they must outlive the follower.
class inputFollower {
  public:
    inputFollower(const std::string& pasteStart, const std::string& pasteEnd)
        : start(pasteStart), end(pasteEnd) {}

    void follow(const unsigned char* data, std::size_t size);

    // A paste or a click under way, or a mark or report of one cut short: only a key's own
    // sequence ("ESC [" is Alt+[) comes whole.
    bool underWay() const;

  private:
    void take(unsigned char b);
    bool startCutShort() const;
    bool endsWith(const std::string& mark) const;
    void followMouse(unsigned char b);
    void report(unsigned code, bool release);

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
