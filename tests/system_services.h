#pragma once

// What the binary tests need of the system beyond POSIX: holding a process at the opening of a
// file, seeing how other processes stand and what they have open, giving a child a /dev of its
// own, and the like. Each system has its own file of them (system_services_linux.cpp), which the
// build chooses. Where a service cannot be had, it says so, and the tests that need it are
// skipped with that reason.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Holds whoever opens one file until the test lets it go on, so that a test can act while the
// walk stands still at a known point.
class openHold {
  public:
    explicit openHold(const std::string& path);
    ~openHold();
    openHold(const openHold&) = delete;
    openHold& operator=(const openHold&) = delete;

    // Why the hold cannot be had here; empty when it can.
    const std::string& unavailable() const { return why; }
    // Whether some process tried to open the file within the time; it now waits.
    bool awaitOpen(int timeoutMs = 10000);
    // Lets the waiting open go on.
    void release();

  private:
    int listener = -1;
    int held = -1;
    std::string why;
};

// Has the calling process killed when its parent ends, so that nothing a test forks outlives
// it; does nothing where the system cannot. Async-signal-safe, for a forked child.
void dieWithParent();

enum class processState {
    running,
    sleeping, // waiting for an event, such as the other end of a FIFO
    stopped,  // by a signal or a tracer
    ended,    // a zombie, or no such process any more
    other,
};

processState stateOf(pid_t pid);

// The children of a process, in no particular order.
std::vector<pid_t> childrenOf(pid_t pid);

// What an ended process read by its read calls, in bytes, while it has not been reaped yet;
// -1 when that cannot be known.
long long bytesReadBy(pid_t pid);

// How many descriptors this process has open.
int openDescriptorCount();

// The file offset of a descriptor that some process holds on `path`, if one does now.
std::optional<long long> offsetOfOpenFile(const std::string& path);

// Gives the calling process a /dev of its own, seen by no other, that holds only the terminal
// device tty; false where that cannot be had. Async-signal-safe, for a forked child.
bool onlyTheTerminalInDev();

// Swaps the two names in one step, so that both always exist; false where this system or file
// system cannot.
bool exchangeNames(const std::string& first, const std::string& second);

// A write lease on a file, as a file server holds one for a client: when another process opens
// the file, the system sends the holder `leaseBreakSignal()` and holds the opening until the
// lease is given up. False where the file system takes none. Async-signal-safe, for a forked
// child.
int leaseBreakSignal();
bool takeWriteLease(int fd);
void giveUpLease(int fd);

// The dynamic loader's word on when a program's own code starts to run, asked for by a variable
// of the program's environment.
struct startReport {
    std::string unavailable; // why the loader says nothing of the kind here; empty when it does
    std::string asked;       // "NAME=value" that asks for the word on standard error
    // Of the same length, asking nothing, so that runs with and without the word start with
    // stacks of one size.
    std::string notAsked;
};

const startReport& loaderStartReport();

// Whether `errors`, written by a run of `program` with `loaderStartReport().asked`, hold the
// word that its own code was about to run.
bool ownCodeStarted(const std::string& errors, const std::string& program);
