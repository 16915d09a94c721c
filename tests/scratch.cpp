/*
 * Builds directory trees on disk, runs the classtree binary on them in a forked child and turns
 * what happened into a runResult that tests can compare. runBinary prepares words, environment and
 * paths before the fork; the child sets up descriptors, user, directory and limits in a fixed
 * order and then calls execve. The parent waits, reads the counters, reaps the child and collects
 * the captured files before their scratchDir goes away. ranAs and listed judge the result, with
 * describe wording the failure, and blockedFifoWriter supplies a process waiting on a FIFO.
 */
#include "scratch.h"

#include "system_services.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// Gives a directory that a test shut back to its owner. Only directories, as the walk's lstat
// found them: removing a file needs no rights on the file itself, and a mode change on anything
// else could reach through a link to a device node outside the scratch folder.
void openDirectory(const char* path, int type) {
    // FTW_D is a directory met before its contents, FTW_DNR one that cannot be read and FTW_DP one
    // met after its contents, so this serves both walks of the destructor.
    if (type != FTW_D && type != FTW_DNR && type != FTW_DP) {
        return;
    }
    // The C library refuses the flag where it cannot honour it (no /proc, say), and the type
    // above already rules a link out.
    if (fchmodat(AT_FDCWD, path, 0700, AT_SYMLINK_NOFOLLOW) != 0 && errno == EOPNOTSUPP) {
        (void)!chmod(path, 0700);
    }
}

// A nonzero return ends the nftw walk, so the first entry that cannot be removed stops the
// removal.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    openDirectory(path, type);
    return remove(path);
}

// Creates each part of the path that a slash follows: "/tmp/x/a/f" makes /tmp, /tmp/x and
// /tmp/x/a, but not f. The search starts at 1 to pass over the leading slash. For a directory that
// exists, mkdir just fails and changes nothing.
void makeParents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

} // namespace

namespace {

std::string systemTemporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the scratch directory would be made right under
    // the root.
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string makeScratch(const std::string& parent) {
    // mkdtemp replaces the six X in place, so afterwards the string holds the real name. The
    // directory gets mode 0700.
    std::string pattern = parent + "/classtree-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed under " + parent);
    }
    return pattern;
}

} // namespace

scratchDir::scratchDir() : root(makeScratch(systemTemporaryDirectory())) {}

// Creating an entry takes both write and search permission on the parent. Where either is lacking,
// the tree goes under the system's temporary directory, and path() tells which place was used.
scratchDir::scratchDir(const std::string& parent)
    : root(access(parent.c_str(), W_OK | X_OK) == 0 ? makeScratch(parent)
                                                    : makeScratch(systemTemporaryDirectory())) {}

// FTW_PHYS keeps both walks from following links, so a link is removed and its target left alone.
// FTW_DEPTH hands over a directory after its contents, because remove takes only an empty one.
scratchDir::~scratchDir() {
    // Restore permissions top-down first so that the depth-first removal can read every level.
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int type, struct FTW*) {
            openDirectory(path, type);
            return 0;
        },
        64, FTW_PHYS);
    nftw(root.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS);
}

void scratchDir::write(const std::string& relative, const std::string& content) const {
    std::string path = at(relative);
    makeParents(path);
    std::ofstream file(path, std::ios::binary);
    file << content;
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

void scratchDir::makeDir(const std::string& relative) const {
    // The slash at the end makes makeParents create the last name as well.
    std::string path = at(relative) + "/";
    makeParents(path);
}

// A file that cannot be opened gives an empty string, not an exception.
std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

runResult runBinary(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& outputPath) {
    runOptions options;
    options.outputPath = outputPath;
    return runBinary(args, cwd, options);
}

std::vector<std::string> commandLine(const std::string& program,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> words;
    // The setting is split at whitespace, so "emu -x dir" becomes three words ahead of the
    // program, and no single word can contain a space.
    std::istringstream emulator(CLASSTREE_EMULATOR);
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// A step that fails in the child cannot throw here; it shows as exit code 127, or as
// unprivilegedStartFailed where the step is tied to the unprivileged user.
runResult runBinary(const std::vector<std::string>& args, const std::string& cwd,
                    const runOptions& options) {
    scratchDir capture;
    std::string outPath = options.outputPath.empty() ? capture.at("stdout") : options.outputPath;
    std::string errPath = capture.at("stderr");

    std::vector<char*> argv;
    std::string program = CLASSTREE_BINARY;
    bool dropPrivileges = options.unprivileged && geteuid() == 0;
    if (dropPrivileges) {
        // The build tree may lie where the unprivileged user cannot reach; a copy in a
        // directory open to all can always be run.
        std::string copy = capture.at("classtree");
        std::filesystem::copy_file(program, copy);
        chmod(copy.c_str(), 0755);
        // mkdtemp left this directory open to its owner alone, so the other user could not reach
        // the copy in it.
        chmod(capture.path().c_str(), 0755);
        program = copy;
    }
    std::vector<std::string> words = commandLine(program, args);
    for (std::string& w : words) {
        // argv points into the strings of words, which must not change or go away before execve.
        // The same holds for envp and variables.
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    // Made before the fork: the child of a process with threads may only make async-safe calls.
    std::vector<std::string> variables = options.environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string_view entry = *variable;
        std::string_view name = entry.substr(0, entry.find('='));
        // A variable given in the options wins over the inherited one. With "PATH=/x" given, an
        // inherited "PATH=/bin" is dropped because PATH is followed by '=' in the given entry,
        // while an inherited "PAT=1" is kept, since there an H follows.
        bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& v) {
            return v.size() > name.size() && v.compare(0, name.size(), name) == 0 &&
                   v[name.size()] == '=';
        });
        if (!replaced) {
            variables.emplace_back(entry);
        }
    }
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        setsid();
        int in = open("/dev/null", O_RDONLY);
        // Opened before the change of user and the chdir: the unprivileged user needs no rights to
        // these files, and a relative outputPath counts from the directory of the tests.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child itself closes the only reading end, so the program's first write raises
        // SIGPIPE. The default action is restored because an ignored signal stays ignored across
        // execve.
        if (options.closedPipe) {
            int ends[2];
            if (out >= 0 && pipe(ends) == 0) {
                close(ends[0]);
                close(out);
                out = ends[1];
            }
            signal(SIGPIPE, SIG_DFL);
        }
        if (in < 0 || out < 0 || err < 0) {
            // _exit runs no destructors, so the child does not remove the capture directory that
            // the parent still needs.
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in, out, err}) {
            if (fd > 2) {
                close(fd);
            }
        }
        // setuid comes last, since giving up root first would make setgroups and setgid fail.
        if (dropPrivileges &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(unprivilegedStartFailed);
        }
        if (chdir(cwd.c_str()) != 0) {
            _exit(options.unprivileged ? unprivilegedStartFailed : 127);
        }
        // With 1 free, a file that the program opens can be given that number.
        if (options.closeStdout) {
            close(1);
        }
        for (auto [resource, value] : {std::pair{RLIMIT_NOFILE, options.openFileLimit},
                                       std::pair{RLIMIT_STACK, options.stackLimit},
                                       std::pair{RLIMIT_AS, options.addressSpaceLimit},
                                       std::pair{RLIMIT_FSIZE, options.fileSizeLimit}}) {
            // Soft and hard limit get the same value, so a program without privileges cannot raise
            // it again.
            struct rlimit limit = {value, value};
            if (value != 0 && setrlimit(resource, &limit) != 0) {
                _exit(127);
            }
        }
        // Ignored and blocked signals are inherited through execve, so without these steps a
        // test's own handling of SIGALRM could disarm the timeout. A timeoutSeconds of 0 sets no
        // alarm.
        signal(SIGALRM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The alarm survives exec, so a hanging run ends instead of blocking the suite.
        alarm(options.timeoutSeconds);
        // execve does not search PATH, and a relative program path counts from cwd, because the
        // chdir is already done.
        execve(argv[0], argv.data(), envp.data());
        _exit(dropPrivileges ? unprivilegedStartFailed : 127);
    }
    runResult result;
    // The exited program stays a zombie until reaped, and its counters can still be read.
    siginfo_t exited;
    while (waitid(P_PID, pid, &exited, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    result.bytesRead = bytesReadBy(pid);
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peakResidentKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A run stopped by its timeout ends here with SIGALRM, and exitCode keeps its -1.
        result.signal = WTERMSIG(status);
    }
    if (options.outputPath.empty()) {
        result.output = readWholeFile(outPath);
    }
    result.errors = readWholeFile(errPath);
    return result;
}

// errno is read here, so no other call that may change it should come between the failed step and
// this one.
void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what + ": " + std::strerror(errno));
    }
}

std::string describe(const runResult& r) {
    std::string how = r.signal != 0 ? std::string("killed by ") + strsignal(r.signal)
                                    : "exit status " + std::to_string(r.exitCode);
    // Hostile runs can list megabytes.
    std::string out = r.output.size() > 2000 ? r.output.substr(0, 2000) + "..." : r.output;
    return how + "\n  stdout: " + testing::PrintToString(out) +
           "\n  stderr: " + testing::PrintToString(r.errors);
}

testing::AssertionResult ranAs(const runResult& r, int status, const std::string& output,
                               const std::string& errors) {
    if (r.signal == 0 && r.exitCode == status && r.output == output && r.errors == errors) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "expected exit status " << status << "\n  stdout: " << testing::PrintToString(output)
           << "\n  stderr: " << testing::PrintToString(errors) << "\ngot " << describe(r);
}

testing::AssertionResult listed(const runResult& r, const std::string& output,
                                const std::string& errors) {
    return ranAs(r, 0, output, errors);
}

blockedFifoWriter::blockedFifoWriter(const std::string& path) {
    const char* name = path.c_str();
    pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        _exit(open(name, O_WRONLY | O_CLOEXEC) >= 0 ? 0 : 1);
    }
    // Sleeping, for the child, can only be the wait in its open.
    for (int i = 0; i < 1000; ++i) {
        // Returning only once the child sleeps means that a test starts with the writer already
        // waiting. The wait is about a second at least, in steps of a millisecond, before it
        // counts as failed.
        if (stateOf(pid) == processState::sleeping) {
            return;
        }
        usleep(1000);
    }
    check(false, "the FIFO writer never blocked");
}

blockedFifoWriter::~blockedFifoWriter() {
    // Once ended is set, the child has been reaped and its pid may belong to another process, so
    // it must not be signalled.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool blockedFifoWriter::stillBlocked() {
    // A writer set free needs a moment to be scheduled and end.
    for (int i = 0; i < 200 && !ended; ++i) {
        int status;
        // waitpid gives 0 while the child still runs and its pid once it has ended, which also
        // reaps it. A writer that stays blocked costs the full 200 rounds, at least 0.2 seconds;
        // after it has ended, further calls return at once.
        ended = waitpid(pid, &status, WNOHANG) == pid;
        usleep(1000);
    }
    return !ended;
}
