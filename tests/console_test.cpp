#include "scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string clearSequence = "\x1b[H\x1b[2J\x1b[3J";
const std::string baseTree = "class Base {\nclass Derived : public Base {\n";
const std::string baseListing = "Base\n\tDerived\n";
// The same listing after the terminal's output processing (ONLCR).
const std::string baseOnTerminal = "Base\r\n\tDerived\r\n";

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
};

std::string shown(const std::string& bytes) {
    return testing::PrintToString(bytes);
}

testing::AssertionResult sameMode(const termios& expected, const termios& actual) {
    auto differs = [](const char* field, unsigned long e, unsigned long a) {
        return testing::AssertionFailure()
               << field << " is 0x" << std::hex << a << ", was 0x" << e << " before the run";
    };
    if (expected.c_iflag != actual.c_iflag) {
        return differs("c_iflag", expected.c_iflag, actual.c_iflag);
    }
    if (expected.c_oflag != actual.c_oflag) {
        return differs("c_oflag", expected.c_oflag, actual.c_oflag);
    }
    if (expected.c_lflag != actual.c_lflag) {
        return differs("c_lflag", expected.c_lflag, actual.c_lflag);
    }
    if (expected.c_cflag != actual.c_cflag) {
        return differs("c_cflag", expected.c_cflag, actual.c_cflag);
    }
    for (int i = 0; i < NCCS; ++i) {
        if (expected.c_cc[i] != actual.c_cc[i]) {
            return differs(("c_cc[" + std::to_string(i) + "]").c_str(), expected.c_cc[i],
                           actual.c_cc[i]);
        }
    }
    return testing::AssertionSuccess();
}

// A pseudo-terminal with the program run on it. The test keeps its own descriptor of the
// terminal side, so the terminal outlives the program and can be inspected afterwards.
class terminal {
  public:
    terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
        }
        const char* name = ptsname(master);
        if (name == nullptr) {
            throw std::runtime_error("ptsname failed");
        }
        slavePath = name;
        slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            throw std::runtime_error("cannot open " + slavePath);
        }
    }

    ~terminal() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        close(slave);
        close(master);
    }

    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    termios mode() const {
        termios t{};
        if (tcgetattr(slave, &t) != 0) {
            throw std::runtime_error("tcgetattr failed");
        }
        return t;
    }

    void setMode(const termios& t) {
        if (tcsetattr(slave, TCSANOW, &t) != 0) {
            throw std::runtime_error("tcsetattr failed");
        }
    }

    // A start mode unlike the default, so that only restoring the saved mode can match it.
    void useUnusualMode() {
        termios m = mode();
        m.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        m.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
        m.c_iflag |= IUTF8;
        m.c_cc[VMIN] = 3;
        m.c_cc[VTIME] = 7;
        setMode(m);
    }

    // The mode the terminal had when the program was started.
    const termios& modeBefore() const { return before; }

    // Everything the terminal has shown so far.
    const std::string& output() const { return out; }

    // What the exit status says, once the program has been reaped.
    int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    int termSignal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
    std::string howItEnded() const {
        if (!reaped) {
            return "still running";
        }
        if (WIFEXITED(status)) {
            return "exit status " + std::to_string(WEXITSTATUS(status));
        }
        if (WIFSIGNALED(status)) {
            return std::string("killed by ") + strsignal(WTERMSIG(status));
        }
        return "status " + std::to_string(status);
    }

    void start(const std::string& cwd, const wiring& w = {}) {
        before = mode();
        std::string program = CLASSTREE_BINARY;
        char* argv[] = {program.data(), nullptr};
        const char* slaveName = slavePath.c_str();
        const char* outName = w.stdoutPath.empty() ? nullptr : w.stdoutPath.c_str();
        const char* errName = w.stderrPath.empty() ? nullptr : w.stderrPath.c_str();
        pid = fork();
        if (pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            runChild(cwd.c_str(), slaveName, outName, errName, w, argv);
        }
    }

    // Reads what the terminal shows for up to `timeoutMs`; false when nothing came.
    bool pump(int timeoutMs) {
        pollfd p = {master, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Keeps reading the terminal until `done` holds; false when it did not within the time.
    bool awaitCondition(const std::function<bool()>& done, int timeoutMs = boundMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            pump(10);
        }
        return true;
    }

    bool awaitOutput(const std::string& text) {
        return awaitCondition([&] { return out.find(text) != std::string::npos; });
    }

    // Raw mode on the terminal is the sign that the program has reached its wait.
    bool awaitRawMode() {
        return awaitCondition([&] { return (mode().c_lflag & ICANON) == 0; });
    }

    // Reads until the terminal has been quiet for a while.
    void drain() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (pump(100) && std::chrono::steady_clock::now() < deadline) {
        }
    }

    bool exited() {
        if (!reaped) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                reaped = true;
                status = st;
            }
        }
        return reaped;
    }

    bool awaitExit(int timeoutMs = boundMs) {
        if (!awaitCondition([&] { return exited(); }, timeoutMs)) {
            return false;
        }
        drain();
        return true;
    }

    void type(const std::string& keys) {
        const char* data = keys.data();
        std::size_t left = keys.size();
        while (left > 0) {
            ssize_t n = write(master, data, left);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw std::runtime_error("cannot write to the terminal");
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    void sendSignal(int sig) const { kill(pid, sig); }

    // Input that nobody read; switches the terminal to non-canonical mode so that an
    // unterminated line counts too.
    std::string leftoverInput() {
        termios t = mode();
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        setMode(t);
        int queued = -1;
        ioctl(slave, FIONREAD, &queued);
        std::string rest;
        char buffer[256];
        for (ssize_t n; (n = read(slave, buffer, sizeof buffer)) > 0;) {
            rest.append(buffer, static_cast<std::size_t>(n));
        }
        if (queued != static_cast<int>(rest.size())) {
            rest += " [FIONREAD said " + std::to_string(queued) + "]";
        }
        return rest;
    }

  private:
    // Only async-signal-safe calls from here on: the test process may have other threads.
    [[noreturn]] static void runChild(const char* cwd, const char* slaveName, const char* outName,
                                      const char* errName, const wiring& w, char** argv) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTTOU, SIGTTIN, SIGTSTP, SIGPIPE}) {
            sigaction(s, &byDefault, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);

        if (setsid() < 0) {
            _exit(120);
        }
        int tty = open(slaveName, O_RDWR | (w.controlling ? 0 : O_NOCTTY));
        if (tty < 0 || (w.controlling && ioctl(tty, TIOCSCTTY, 0) != 0)) {
            _exit(121);
        }
        if (w.background) {
            runInBackground();
        }
        int in = w.stdinNull || !w.controlling ? open("/dev/null", O_RDONLY) : tty;
        int outFd = outName != nullptr ? open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0644) : tty;
        int errFd = errName != nullptr ? open(errName, O_WRONLY | O_CREAT | O_TRUNC, 0644) : tty;
        if (in < 0 || outFd < 0 || errFd < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(errFd, 2) < 0 || chdir(cwd) != 0) {
            _exit(123);
        }
        for (int fd : {tty, in, outFd, errFd}) {
            if (fd > 2) {
                close(fd);
            }
        }
        execv(argv[0], argv);
        _exit(127);
    }

    // Runs the rest of the child as a background job of the session, the way a shell runs
    // `classtree &`, and passes on its exit status; a job stopped by the terminal is killed
    // and reported as stoppedByTerminal.
    static void runInBackground() {
        pid_t job = fork();
        if (job < 0) {
            _exit(122);
        }
        if (job == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (setpgid(0, 0) != 0) {
                _exit(122);
            }
            return;
        }
        setpgid(job, job);
        int st = 0;
        while (waitpid(job, &st, WUNTRACED) < 0) {
            if (errno != EINTR) {
                _exit(122);
            }
        }
        if (WIFEXITED(st)) {
            _exit(WEXITSTATUS(st));
        }
        kill(job, SIGKILL);
        _exit(stoppedByTerminal);
    }

    int master = -1;
    int slave = -1;
    std::string slavePath;
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    termios before{};
    std::string out;
};

class ConsoleTest : public testing::Test {
  protected:
    void SetUp() override { tree.write("A.H", baseTree); }

    scratchDir tree;
    scratchDir capture; // files the program's output is redirected to, outside the tree
};

TEST_F(ConsoleTest, ClearsTheTerminalThenListsThenShowsNothingMore) {
    terminal t;
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode());
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << shown(t.output());
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal);
}

TEST_F(ConsoleTest, WaitsForAKeyAfterTheListing) {
    terminal t;
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode());
    EXPECT_FALSE(t.awaitExit(300)) << "ended without a key: " << t.howItEnded();
    t.type("q");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
}

struct keyCase {
    const char* name;
    std::string bytes;
    bool unusualMode = false;
};

void PrintTo(const keyCase& c, std::ostream* os) {
    *os << c.name << " " << shown(c.bytes);
}

class ConsoleKey : public ConsoleTest, public testing::WithParamInterface<keyCase> {};

TEST_P(ConsoleKey, EndsTheWaitAndIsReadWhole) {
    const keyCase& c = GetParam();
    terminal t;
    if (c.unusualMode) {
        t.useUnusualMode();
    }
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode());
    t.type(c.bytes);
    ASSERT_TRUE(t.awaitExit()) << "the key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.output(), clearSequence + baseOnTerminal) << "the key must not be echoed";
    EXPECT_EQ(t.leftoverInput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleKey,
    testing::Values(keyCase{"Letter", "x"}, keyCase{"CtrlC", "\x03"}, keyCase{"Enter", "\r"},
                    keyCase{"Escape", "\x1b"}, keyCase{"AltX", "\x1bx"},
                    keyCase{"CursorUp", "\x1b[A"}, keyCase{"CtrlCursorUp", "\x1b[1;5A"},
                    keyCase{"F1", "\x1bOP"}, keyCase{"F5", "\x1b[15~"},
                    keyCase{"ShiftF1", "\x1b[1;2P"}, keyCase{"ShiftF1Legacy", "\x1bO2P"},
                    keyCase{"EAcute", "\xc3\xa9"}, keyCase{"Euro", "\xe2\x82\xac"},
                    keyCase{"Emoji", "\xf0\x9f\x98\x80"}, keyCase{"AltEAcute", "\x1b\xc3\xa9"},
                    keyCase{"LetterFromUnusualMode", "x", true},
                    keyCase{"CursorUpFromUnusualMode", "\x1b[A", true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

class ConsoleTypeAhead : public ConsoleTest, public testing::WithParamInterface<keyCase> {};

TEST_P(ConsoleTypeAhead, KeyTypedBeforeTheWaitEndsIt) {
    const keyCase& c = GetParam();
    terminal t;
    // Typed while the terminal is still canonical, without a line end; the echo shows that the
    // terminal has taken the bytes in before the program starts.
    t.type(c.bytes);
    ASSERT_TRUE(t.awaitCondition([&] { return !t.output().empty(); })) << "no echo";
    t.drain();
    std::size_t echoed = t.output().size();
    t.start(tree.path());
    ASSERT_TRUE(t.awaitExit()) << "the key typed early did not end the wait; shown "
                               << shown(t.output());
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(t.output().substr(echoed), clearSequence + baseOnTerminal);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, ConsoleTypeAhead,
                         testing::Values(keyCase{"Letter", "k"}, keyCase{"CursorUp", "\x1b[A"},
                                         keyCase{"EAcute", "\xc3\xa9"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct signalCase {
    const char* name;
    int sig;
    bool unusualMode = false;
};

void PrintTo(const signalCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleSignal : public ConsoleTest, public testing::WithParamInterface<signalCase> {};

TEST_P(ConsoleSignal, DuringTheWaitRestoresTheModeAndEndsByTheSignal) {
    const signalCase& c = GetParam();
    terminal t;
    if (c.unusualMode) {
        t.useUnusualMode();
    }
    t.start(tree.path());
    ASSERT_TRUE(t.awaitOutput(baseOnTerminal)) << shown(t.output());
    ASSERT_TRUE(t.awaitRawMode());
    t.sendSignal(c.sig);
    ASSERT_TRUE(t.awaitExit()) << "the signal did not end the program";
    EXPECT_EQ(t.termSignal(), c.sig) << t.howItEnded();
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleSignal,
                         testing::Values(signalCase{"SIGTERM", SIGTERM},
                                         signalCase{"SIGHUP", SIGHUP}, signalCase{"SIGINT", SIGINT},
                                         signalCase{"SIGTERMFromUnusualMode", SIGTERM, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct redirectCase {
    const char* name;
    bool stdinNull;
    bool stderrToFile;
};

void PrintTo(const redirectCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleRedirect : public ConsoleTest, public testing::WithParamInterface<redirectCase> {};

TEST_P(ConsoleRedirect, FileGetsTheListingAloneAndTheTerminalIsStillClearedAndWaitedOn) {
    const redirectCase& c = GetParam();
    wiring w;
    w.stdinNull = c.stdinNull;
    w.stdoutPath = capture.at("stdout");
    if (c.stderrToFile) {
        w.stderrPath = capture.at("stderr");
    }
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    EXPECT_FALSE(t.awaitExit(300)) << "ended without a key: " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    EXPECT_EQ(readWholeFile(w.stdoutPath), baseListing);
    EXPECT_EQ(t.output(), clearSequence);
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
    EXPECT_EQ(t.leftoverInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Streams, ConsoleRedirect,
                         testing::Values(redirectCase{"StdinAndStderrOnTheTerminal", false, false},
                                         redirectCase{"OnlyTheControllingTerminal", true, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class ConsoleControlBytes : public ConsoleTest, public testing::WithParamInterface<bool> {};

TEST_P(ConsoleControlBytes, AreShownAsQuestionMarksOnTheTerminalOnlyAndKeptInAFile) {
    bool toFile = GetParam();
    tree.write("A.H", "class Base {\n"
                      "class Evil\x1b[31m : Base {\n"
                      "class Bell\x07\x08 : Base {\n"
                      "class Del\x7f : Base {\n"
                      "class Unit\x1f\x01 : Base {\n"
                      "class Tab\tName : Base {\n"
                      "class Caf\xc3\xa9 : Base {\n");
    const std::string raw = "Base\n\tEvil\x1b[31m\n\tBell\x07\x08\n\tDel\x7f\n\tUnit\x1f\x01\n"
                            "\tTab\tName\n\tCaf\xc3\xa9\n";
    const std::string onTerminal = "Base\r\n\tEvil?[31m\r\n\tBell??\r\n\tDel?\r\n\tUnit??\r\n"
                                   "\tTab\tName\r\n\tCaf\xc3\xa9\r\n";
    wiring w;
    if (toFile) {
        w.stdoutPath = capture.at("stdout");
    }
    terminal t;
    t.start(tree.path(), w);
    if (!toFile) {
        ASSERT_TRUE(t.awaitOutput("\tCaf\xc3\xa9\r\n")) << shown(t.output());
    }
    ASSERT_TRUE(t.awaitRawMode()) << "never waited; " << t.howItEnded();
    t.type("x");
    ASSERT_TRUE(t.awaitExit()) << "a key did not end the wait";
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded();
    if (toFile) {
        EXPECT_EQ(readWholeFile(w.stdoutPath), raw);
        EXPECT_EQ(t.output(), clearSequence);
    } else {
        EXPECT_EQ(t.output(), clearSequence + onTerminal);
    }
}

INSTANTIATE_TEST_SUITE_P(Output, ConsoleControlBytes, testing::Values(false, true),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param ? "RedirectedToAFile" : "Terminal");
                         });

struct unwaitedCase {
    const char* name;
    wiring w;
    bool stdoutToFile;
};

void PrintTo(const unwaitedCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleUnwaited : public ConsoleTest, public testing::WithParamInterface<unwaitedCase> {};

// The program must end by itself here: no key is ever typed.
TEST_P(ConsoleUnwaited, NeitherClearsNorWaits) {
    const unwaitedCase& c = GetParam();
    wiring w = c.w;
    if (c.stdoutToFile) {
        w.stdoutPath = capture.at("stdout");
    }
    terminal t;
    t.start(tree.path(), w);
    ASSERT_TRUE(t.awaitExit()) << "it waited; shown " << shown(t.output());
    EXPECT_EQ(t.exitCode(), 0) << t.howItEnded() << " (" << stoppedByTerminal
                               << ": stopped for using the terminal from the background)";
    if (c.stdoutToFile) {
        EXPECT_EQ(readWholeFile(w.stdoutPath), baseListing);
        EXPECT_EQ(t.output(), "");
    } else {
        EXPECT_EQ(t.output(), baseOnTerminal);
    }
    EXPECT_TRUE(sameMode(t.modeBefore(), t.mode()));
}

wiring noControllingTerminal() {
    wiring w;
    w.controlling = false;
    return w;
}

wiring inTheBackground() {
    wiring w;
    w.background = true;
    return w;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ConsoleUnwaited,
    testing::Values(unwaitedCase{"NoControllingTerminal", noControllingTerminal(), true},
                    unwaitedCase{"StdoutATerminalButNotTheControllingOne", noControllingTerminal(),
                                 false},
                    unwaitedCase{"BackgroundJob", inTheBackground(), false},
                    unwaitedCase{"BackgroundJobRedirected", inTheBackground(), true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
