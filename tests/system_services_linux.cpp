/*
 * Gives the tests a Linux view of other processes and a few kernel facilities. What a process is
 * doing, its children, its read count and its file offsets come from text under /proc, where a
 * process that has gone reads as empty text. openHold carries state between calls: the constructor
 * marks a path, awaitOpen catches an open of it, and release or the destructor lets that open go
 * on. Failures show in the result, such as false, -1 or nullopt, or as a runtime_error, depending
 * on the function.
 */
#include "system_services.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string procOf(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

// The offset of a descriptor that the process of the /proc directory `process` holds on `path`.
std::optional<long long> offsetHeldBy(const std::string& process, const std::string& path) {
    std::string fds = process + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<long long> offset;
    while (const dirent* f = readdir(dir)) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + f->d_name).c_str(), target, sizeof target);
        // readlink adds no terminating nul, so the length is compared first and then exactly n
        // bytes. A failed readlink gives -1, which matches no path length.
        if (n == static_cast<ssize_t>(path.size()) && path.compare(0, n, target, n) == 0) {
            std::string info = readText(process + "/fdinfo/" + f->d_name);
            std::size_t at = info.find("pos:");
            offset = at == std::string::npos ? 0 : std::atoll(info.c_str() + at + 4);
            break;
        }
    }
    closedir(dir);
    return offset;
}

} // namespace

openHold::openHold(const std::string& path) {
    listener = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (listener < 0) {
        why = std::string("no fanotify permission events here (root and a kernel with "
                          "CONFIG_FANOTIFY_ACCESS_PERMISSIONS are needed): ") +
              std::strerror(errno);
        return;
    }
    // FAN_OPEN_PERM suspends whoever opens the path until an answer is written to the listener.
    if (fanotify_mark(listener, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
        why = "fanotify cannot watch " + path + ": " + std::strerror(errno);
        close(listener);
        listener = -1;
    }
}

openHold::~openHold() {
    release();
    if (listener >= 0) {
        // Closing the listener lets every open still waiting on it go on.
        close(listener);
    }
}

bool openHold::awaitOpen(int timeoutMs) {
    pollfd p = {listener, POLLIN, 0};
    // Without a listener this returns at once; poll would ignore the negative descriptor and sit
    // out the timeout.
    if (listener < 0 || poll(&p, 1, timeoutMs) != 1) {
        return false;
    }
    fanotify_event_metadata event{};
    if (read(listener, &event, sizeof event) < static_cast<ssize_t>(sizeof event)) {
        return false;
    }
    // The event brings a descriptor that this object now owns. There is room for one, so release
    // comes before another awaitOpen.
    held = event.fd;
    return true;
}

// Does nothing when no open is held, so the destructor can call it after an explicit release.
void openHold::release() {
    if (held < 0) {
        return;
    }
    fanotify_response allow{};
    // The kernel matches the answer to the waiting open by this descriptor number, so it is closed
    // after the write.
    allow.fd = held;
    allow.response = FAN_ALLOW;
    if (write(listener, &allow, sizeof allow) != static_cast<ssize_t>(sizeof allow)) {
        throw std::runtime_error("cannot let the open go on");
    }
    close(held);
    held = -1;
}

// Acts on the calling process, so a child calls it for itself after fork.
void dieWithParent() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

processState stateOf(pid_t pid) {
    // The state follows the name in parentheses, which may itself hold spaces.
    std::string stat = readText(procOf(pid) + "/stat");
    // For "42 (a) b) S 1" the last parenthesis is the one after b, and the state S stands two
    // places on.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return processState::ended;
    }
    switch (stat[close + 2]) {
    case 'R':
        return processState::running;
    case 'S':
        return processState::sleeping;
    case 'T':
    case 't':
        return processState::stopped;
    case 'Z':
        return processState::ended;
    default:
        return processState::other;
    }
}

// The list is that of the main thread's task; children started by another thread are not in it.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::istringstream children(
        readText(procOf(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> pids;
    for (pid_t child; children >> child;) {
        pids.push_back(child);
    }
    return pids;
}

// Gives -1 when the count cannot be read.
long long bytesReadBy(pid_t pid) {
    std::string io = readText(procOf(pid) + "/io");
    std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 7);
}

int openDescriptorCount() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) {
        throw std::runtime_error(std::string("opendir /proc/self/fd: ") + std::strerror(errno));
    }
    // ".", ".." and the listing's own descriptor are not counted.
    int count = -3;
    while (readdir(d) != nullptr) {
        ++count;
    }
    closedir(d);
    return count;
}

std::optional<long long> offsetOfOpenFile(const std::string& path) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        throw std::runtime_error(std::string("opendir /proc: ") + std::strerror(errno));
    }
    std::optional<long long> offset;
    while (const dirent* p = readdir(proc)) {
        if (p->d_name[0] >= '1' && p->d_name[0] <= '9') {
            offset = offsetHeldBy(std::string("/proc/") + p->d_name, path);
            if (offset) {
                break;
            }
        }
    }
    closedir(proc);
    return offset;
}

// Changes the calling process for good. The mounts are made private before the tmpfs goes on, or
// it could spread to the namespace the process came from.
bool onlyTheTerminalInDev() {
    // A mount namespace of its own, in which a tmpfs over /dev hides the real one.
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") == 0 &&
           mknod("/dev/tty", S_IFCHR | 0666, makedev(5, 0)) == 0;
}

// Both names must exist; they are swapped in one atomic step.
bool exchangeNames(const std::string& first, const std::string& second) {
    return renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
}

int leaseBreakSignal() {
    return SIGIO;
}

// The kernel refuses a write lease while the file is open elsewhere.
bool takeWriteLease(int fd) {
    return fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}

void giveUpLease(int fd) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
}

// Asked by LD_DEBUG=libs, glibc's loader writes "initialize program: PATH" just before the
// program's own initialisers run. Blanks in place of "libs" are passed over.
constexpr std::string_view loaderAsked = "LD_DEBUG=libs";
constexpr std::string_view loaderNotAsked = "LD_DEBUG=    ";
// Equal lengths mean that swapping one setting for the other leaves the size of the environment
// unchanged.
static_assert(loaderAsked.size() == loaderNotAsked.size());

const startReport& loaderStartReport() {
    static const startReport report = {"", std::string(loaderAsked), std::string(loaderNotAsked)};
    return report;
}

bool ownCodeStarted(const std::string& errors, const std::string& program) {
    // The newline keeps "/bin/a" from matching a line about "/bin/ab".
    return errors.find("initialize program: " + program + "\n") != std::string::npos;
}
