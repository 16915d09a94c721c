#pragma once

// A pseudo-terminal with the classtree binary run on it, for the console tests.

#include <functional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>

// How the child reports a background job that the terminal stopped.
constexpr int stoppedByTerminal = 125;

// Every wait is bounded so that a hanging program fails the test instead of blocking the run.
constexpr int boundMs = 10000;

// Where the program's standard streams go and how it stands towards the pseudo-terminal.
struct wiring {
    bool controlling = true; // the terminal is the program's controlling terminal
    bool background = false; // a background job of the session that owns the terminal
    bool stdinNull = false;  // standard input is /dev/null instead of the terminal
    std::string stdoutPath;  // empty: the terminal
    std::string stderrPath;  // empty: the terminal
    // A foreground job of a shell-like parent, in a process group of its own, so that a stop
    // signal stops it as it would at a real shell.
    bool foregroundJob = false;
    bool closeStdout = false;    // the program starts with descriptor 1 closed
    bool withoutDevNull = false; // /dev holds only tty: nothing else of it can be opened
    int ignoredSignal = 0;       // ignored when the program starts
    // LC_ALL for the program; the test's own locale settings are not passed on.
    std::string locale = "C.UTF-8";
    // TERM for the program, unset when null; the test's own TERM is not passed on.
    const char* term = nullptr;
    // Programs run on the terminal, in one foreground process group below a shell-like parent,
    // as `xargs -P` runs them: the first at once, each further one on `startAnother`.
    int instances = 1;
    // The program's address-space limit in bytes; 0 leaves it as it is.
    unsigned long addressSpaceLimit = 0;
    // The program's stack limit in bytes; 0 leaves it as it is.
    unsigned long stackLimit = 0;
};

// The child could not set up what the wiring asks for here, such as a mount namespace.
constexpr int wiringUnavailable = 124;

// Whether two terminal modes are the same, and the first field that differs when not.
testing::AssertionResult sameMode(const termios& expected, const termios& actual);

// The test keeps its own descriptor of the terminal side, so the terminal outlives the program
// and can be inspected afterwards.
class terminal {
  public:
    terminal();
    ~terminal();
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    termios mode() const;
    void setMode(const termios& t);
    // A start mode unlike the default, so that only restoring the saved mode can match it.
    void useUnusualMode();
    // The mode the terminal had when the program was started.
    const termios& modeBefore() const { return before; }

    // Everything the terminal has shown so far.
    const std::string& output() const { return out; }

    // What the exit status says, once the program has been reaped.
    int exitCode() const;
    int termSignal() const;
    std::string howItEnded() const;

    void start(const std::string& cwd, const wiring& w = {},
               const std::vector<std::string>& args = {});

    // Reads what the terminal shows for up to `timeoutMs`; false when nothing came.
    bool pump(int timeoutMs);
    // Keeps reading the terminal until `done` holds; false when it did not within the time.
    bool awaitCondition(const std::function<bool()>& done, int timeoutMs = boundMs);
    bool awaitOutput(const std::string& text);
    // Raw mode on the terminal is the sign that the program has reached its wait.
    bool awaitRawMode();
    // Reads until the terminal has been quiet for a while.
    void drain();
    bool exited();
    bool awaitExit(int timeoutMs = boundMs);

    void type(const std::string& keys);
    // The shell-like parent of a foreground job (wiring.foregroundJob) makes itself the
    // foreground, so that the job, once continued, runs in the background.
    void takeForegroundFromTheJob();
    // To the program itself, also when it runs as a job below a shell-like parent.
    void sendSignal(int sig) const;
    // Whether the program is stopped within the time.
    bool awaitStopped(int timeoutMs = boundMs);
    // Starts the next of several instances (wiring.instances).
    void startAnother();
    // The programs started below a shell-like parent, in no particular order.
    std::vector<pid_t> programs() const;
    // Whether one of them has ended.
    bool programEnded(pid_t program) const;
    // Input that nobody read; switches the terminal to non-canonical mode so that an
    // unterminated line counts too.
    std::string leftoverInput();

  private:
    pid_t programPid() const;

    int master = -1;
    int slave = -1;
    std::string slavePath;
    pid_t pid = -1;
    int startOthers = -1; // the test's end of the pipe that starts further instances
    bool reaped = false;
    int status = 0;
    termios before{};
    std::string out;
};
