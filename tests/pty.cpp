/*
 * Runs the program under test on a pseudo-terminal and lets a test play the user at the other end.
 * start prepares arguments and environment, then forks. The child sets up session, signals, limits
 * and descriptors in runChild, perhaps with a shell-like process in between, and executes the
 * program. The waiting methods go through awaitCondition, which keeps moving the program's output
 * into out, so that a full terminal does not block it. How the program ended is known only after
 * exited has reaped the child.
 */
#include "pty.h"

#include "scratch.h"
#include "system_services.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
            // The temporary string lives until the whole return expression is done, so its pointer
            // is still valid inside differs.
            return differs(("c_cc[" + std::to_string(i) + "]").c_str(), expected.c_cc[i],
                           actual.c_cc[i]);
        }
    }
    return testing::AssertionSuccess();
}

namespace {

// Runs the rest of the child as a background job of the session, the way a shell runs
// `classtree &`, and passes on its exit status; a job stopped by the terminal is killed
// and reported as stoppedByTerminal.
void runInBackground() {
    // Only the job returns from this function and goes on in runChild. The parent stays here and
    // ends with _exit.
    pid_t job = fork();
    if (job < 0) {
        _exit(122);
    }
    if (job == 0) {
        // The destructor of terminal kills only the process it forked itself, so the job must not
        // outlive that one.
        dieWithParent();
        if (setpgid(0, 0) != 0) {
            _exit(122);
        }
        return;
    }
    // Both sides set the group, so it exists whichever of them runs first. A failure here is
    // ignored, as the job may already have done it.
    setpgid(job, job);
    int st = 0;
    // A background job that is refused the terminal gets stopped, not ended. Without WUNTRACED
    // this wait would never return for it.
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

// Global because a signal handler receives nothing but the signal's number.
int jobTerminal = -1;

// Runs the rest of the child as the foreground job of the session, as a shell runs a command
// with job control, and passes on its exit status once it has ended.
void runAsForegroundJob(int tty) {
    pid_t job = fork();
    if (job < 0) {
        _exit(122);
    }
    if (job == 0) {
        dieWithParent();
        setpgid(0, 0);
        // The parent hands over the terminal; the job goes on once it has it.
        while (tcgetpgrp(tty) != getpid()) {
            // Looks again every millisecond. Going on earlier would let the program start while it
            // is still in the background.
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        return;
    }
    setpgid(job, job);
    if (tcsetpgrp(tty, job) != 0) {
        kill(job, SIGKILL);
        _exit(122);
    }
    // SIGUSR1 takes the terminal back from the job, as a shell does before `bg`.
    jobTerminal = tty;
    // Once the job owns the terminal, this process is in the background, and the handler's
    // tcsetpgrp would stop it with SIGTTOU. Ignoring the signal only after the fork leaves the
    // job's own disposition alone.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGUSR1, [](int) { tcsetpgrp(jobTerminal, getpgrp()); });
    int st = 0;
    // Stops are not reported here, so a stopped job stays stopped until a test continues or kills
    // it.
    while (waitpid(job, &st, 0) < 0) {
        if (errno != EINTR) {
            _exit(122);
        }
    }
    // Death by a signal is passed on as shells do it: SIGTERM, 15, becomes 143.
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
}

// Runs the rest of the child as a shell-like parent of `count` programs in its own process
// group, as `xargs -P` runs them: the first at once, each further one when the test says so on
// `startFd`. It passes on 0 when all of them exit with 0.
[[noreturn]] void runInstances(int count, int startFd, char** argv, char** envp) {
    for (int i = 0; i < count; ++i) {
        char go;
        // Blocks until startAnother writes its byte. When the writing end is closed, the read
        // returns 0 and no further programs are started.
        if (i > 0 && read(startFd, &go, 1) != 1) {
            break;
        }
        pid_t program = fork();
        if (program < 0) {
            _exit(122);
        }
        if (program == 0) {
            dieWithParent();
            close(startFd);
            execve(argv[0], argv, envp);
            _exit(127);
        }
    }
    close(startFd);
    int failed = 0;
    // Collects children until wait fails with no child left, so the exit status covers each
    // program started. One killed by a signal counts as failed.
    for (;;) {
        int st = 0;
        if (wait(&st) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            failed = 1;
        }
    }
    _exit(failed);
}

// Only async-signal-safe calls from here on: the test process may have other threads.
[[noreturn]] void runChild(const char* cwd, const char* slaveName, const char* outName,
                           const char* errName, const wiring& w, int startFd, char** argv,
                           char** envp) {
    // Ignored signals and the blocked mask survive execve, so without this the program would
    // inherit whatever the test runner had set.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTTOU, SIGTTIN, SIGTSTP, SIGPIPE}) {
        sigaction(s, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // A new session has no controlling terminal, and only its leader can acquire one, so this
    // precedes opening the slave.
    if (setsid() < 0) {
        _exit(120);
    }
    int tty = open(slaveName, O_RDWR | (w.controlling ? 0 : O_NOCTTY));
    if (tty < 0 || (w.controlling && ioctl(tty, TIOCSCTTY, 0) != 0)) {
        _exit(121);
    }
    // After either of these calls the code runs in the job, one process further down than the one
    // start forked.
    if (w.background) {
        runInBackground();
    }
    if (w.foregroundJob) {
        runAsForegroundJob(tty);
    }
    if (w.withoutDevNull && !onlyTheTerminalInDev()) {
        _exit(wiringUnavailable);
    }
    // Has to follow the reset above. An ignored signal stays ignored across execve, which is how
    // it reaches the program.
    if (w.ignoredSignal != 0) {
        signal(w.ignoredSignal, SIG_IGN);
    }
    // Signals that dump core must not leave files behind.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct rlimit space = {w.addressSpaceLimit, w.addressSpaceLimit};
    if (w.addressSpaceLimit != 0 && setrlimit(RLIMIT_AS, &space) != 0) {
        _exit(123);
    }
    struct rlimit stack = {w.stackLimit, w.stackLimit};
    if (w.stackLimit != 0 && setrlimit(RLIMIT_STACK, &stack) != 0) {
        _exit(123);
    }
    int in = w.stdinNull || !w.controlling ? open("/dev/null", O_RDONLY) : tty;
    // The output files are opened before chdir, so relative paths count from the test's directory
    // and not from cwd.
    int outFd = outName != nullptr ? open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0644) : tty;
    int errFd = errName != nullptr ? open(errName, O_WRONLY | O_CREAT | O_TRUNC, 0644) : tty;
    if (in < 0 || outFd < 0 || errFd < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 ||
        dup2(errFd, 2) < 0 || chdir(cwd) != 0) {
        _exit(123);
    }
    // Leaves the program with descriptors 0 to 2 only. The terminal may stand in the list several
    // times, and closing it again merely fails.
    for (int fd : {tty, in, outFd, errFd}) {
        if (fd > 2) {
            close(fd);
        }
    }
    if (w.closeStdout) {
        close(1);
    }
    if (w.instances > 1) {
        runInstances(w.instances, startFd, argv, envp);
    }
    execve(argv[0], argv, envp);
    _exit(127);
}

} // namespace

terminal::terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave cannot be opened until grantpt and unlockpt have succeeded.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        throw std::runtime_error("ptsname failed");
    }
    slavePath = name;
    // The slave stays open here too, so the terminal survives the program's end and its mode and
    // unread input can still be examined.
    slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        throw std::runtime_error("cannot open " + slavePath);
    }
}

terminal::~terminal() {
    // Closing the pipe first ends the wait of a parent that still expects start bytes.
    if (startOthers >= 0) {
        close(startOthers);
    }
    // A reaped pid may already belong to another process, so it must not be signalled again.
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(slave);
    close(master);
}

termios terminal::mode() const {
    termios t{};
    if (tcgetattr(slave, &t) != 0) {
        throw std::runtime_error("tcgetattr failed");
    }
    return t;
}

void terminal::setMode(const termios& t) {
    if (tcsetattr(slave, TCSANOW, &t) != 0) {
        throw std::runtime_error("tcsetattr failed");
    }
}

// Changes c_lflag, c_iflag and c_cc together, so a program that restored common defaults instead
// of the mode it found would be noticed by sameMode.
void terminal::useUnusualMode() {
    termios m = mode();
    m.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    m.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    m.c_iflag |= IUTF8;
    m.c_cc[VMIN] = 3;
    m.c_cc[VTIME] = 7;
    setMode(m);
}

// Meaningful only once exited has stored the status. Death by a signal gives -1.
int terminal::exitCode() const {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int terminal::termSignal() const {
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string terminal::howItEnded() const {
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

void terminal::start(const std::string& cwd, const wiring& w,
                     const std::vector<std::string>& args) {
    // Taken before the fork, so the program cannot have changed it yet.
    before = mode();
    // argv points into these strings, so the vector must not change once the pointers are taken.
    // The same holds for environment and envp.
    std::vector<std::string> words = commandLine(CLASSTREE_BINARY, args);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry = *e;
        // The runner's own language and terminal settings are dropped, so the outcome depends only
        // on the wiring.
        if (!entry.starts_with("LC_") && !entry.starts_with("LANG=") &&
            !entry.starts_with("LANGUAGE=") && !entry.starts_with("TERM=")) {
            environment.emplace_back(entry);
        }
    }
    environment.push_back("LC_ALL=" + w.locale);
    if (w.term != nullptr) {
        environment.push_back(std::string("TERM=") + w.term);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // These pointers are worked out before the fork, because the child must not allocate memory.
    const char* slaveName = slavePath.c_str();
    const char* outName = w.stdoutPath.empty() ? nullptr : w.stdoutPath.c_str();
    const char* errName = w.stderrPath.empty() ? nullptr : w.stderrPath.c_str();
    int startPipe[2] = {-1, -1};
    if (w.instances > 1 && pipe2(startPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // If the child kept its own copy of the writing end, its read would never see the end of
        // the pipe.
        if (startPipe[1] >= 0) {
            close(startPipe[1]);
        }
        runChild(cwd.c_str(), slaveName, outName, errName, w, startPipe[0], argv.data(),
                 envp.data());
    }
    if (startPipe[0] >= 0) {
        close(startPipe[0]);
        startOthers = startPipe[1];
    }
}

void terminal::startAnother() {
    char go = 1;
    if (write(startOthers, &go, 1) != 1) {
        throw std::runtime_error("cannot start another program");
    }
}

std::vector<pid_t> terminal::programs() const {
    return childrenOf(pid);
}

bool terminal::programEnded(pid_t program) const {
    return stateOf(program) == processState::ended;
}

bool terminal::pump(int timeoutMs) {
    pollfd p = {master, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    // A timeout and a failed poll both give false, as does a failed read below, so false means
    // only that nothing was added to out.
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

bool terminal::awaitCondition(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so it is checked at least once even with a
    // timeout of 0. pump doubles as the pause between two checks.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pump(10);
    }
    return true;
}

bool terminal::awaitOutput(const std::string& text) {
    // Searches the whole of out, so text that arrived earlier satisfies it at once.
    return awaitCondition([&] { return out.find(text) != std::string::npos; });
}

bool terminal::awaitRawMode() {
    // The walk reads keys at once too, but keeps Ctrl+C a signal.
    return awaitCondition([&] { return (mode().c_lflag & (ICANON | ISIG)) == 0; });
}

void terminal::drain() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // Ends after 100 ms without output, or at the overall bound if the output does not stop.
    while (pump(100) && std::chrono::steady_clock::now() < deadline) {
    }
}

bool terminal::exited() {
    if (!reaped) {
        int st = 0;
        // Does not block, and stores the status the first time only. A second waitpid for the same
        // child would fail, hence the reaped flag.
        if (waitpid(pid, &st, WNOHANG) == pid) {
            reaped = true;
            status = st;
        }
    }
    return reaped;
}

bool terminal::awaitExit(int timeoutMs) {
    if (!awaitCondition([&] { return exited(); }, timeoutMs)) {
        return false;
    }
    // What the program wrote last can still sit in the terminal after its exit.
    drain();
    return true;
}

void terminal::type(const std::string& keys) {
    const char* data = keys.data();
    std::size_t left = keys.size();
    while (left > 0) {
        // A write may take only part of the keys, so the loop goes on with the rest.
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

pid_t terminal::programPid() const {
    // A job's parent has it as its only child.
    std::vector<pid_t> children = childrenOf(pid);
    // Started directly, the program is pid itself and is taken when no children are found.
    return !children.empty() && children[0] > 0 ? children[0] : pid;
}

void terminal::takeForegroundFromTheJob() {
    kill(pid, SIGUSR1);
    // The master side tells the foreground process group of the terminal.
    awaitCondition([&] {
        // The signal is handled some time after kill returns, so the change is awaited. The job's
        // parent leads its session, so its group number equals pid.
        pid_t group = -1;
        return ioctl(master, TIOCGPGRP, &group) == 0 && group == pid;
    });
}

void terminal::sendSignal(int sig) const {
    kill(programPid(), sig);
}

bool terminal::awaitStopped(int timeoutMs) {
    return awaitCondition([&] { return stateOf(programPid()) == processState::stopped; },
                          timeoutMs);
}

std::string terminal::leftoverInput() {
    termios t = mode();
    // In line mode, input without a newline would not be readable. With VMIN and VTIME at 0, a
    // read on an empty queue returns at once and ends the loop. The terminal keeps this mode
    // afterwards, so compare modes before calling this.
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
    // Cross-checks the kernel's count with the bytes read: with 3 announced and 2 read, the result
    // ends in " [FIONREAD said 3]" and a comparison with the expected text fails.
    if (queued != static_cast<int>(rest.size())) {
        rest += " [FIONREAD said " + std::to_string(queued) + "]";
    }
    return rest;
}
