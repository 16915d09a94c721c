// The listing of the current directory on POSIX systems, read whole when it opens, and the
// source files.

#include "platform/platform.h"
#include "platform/posix_calls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

// A narrower off_t makes readdir fail on an entry whose offset or inode number does not fit.
static_assert(sizeof(off_t) >= 8, "build with -D_FILE_OFFSET_BITS=64, as CMakeLists.txt does");

// The whole listing is read when the enumeration opens, so that no directory descriptor stays
// open while the levels below are walked.
struct enumeration {
    std::string entries; // each entry: its attribute word, then its name and a NUL
    std::size_t next;
    dev_t device;
    ino_t inode;
};

namespace {

// Attribute word of an entry: a plain directory is 0x10 alone, a link carries 0x400 (and 0x10
// when it leads to a directory), and anything that is neither file nor directory is left out.
bool attributesOf(int dirFd, const dirent* d, unsigned* attributes) {
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            stopIfOutOfMemory();
            return false;
        }
        type = IFTODT(st.st_mode);
    }
    switch (type) {
    case DT_DIR:
        *attributes = attrDirectory;
        return true;
    case DT_REG:
        *attributes = attrArchive;
        return true;
    case DT_LNK: {
        *attributes = attrReparsePoint;
        struct stat st;
        if (fstatat(dirFd, d->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) {
                *attributes |= attrDirectory;
            } else if (S_ISREG(st.st_mode)) {
                *attributes |= attrArchive;
            }
        } else {
            stopIfOutOfMemory();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

enumeration* openEnumeration() {
    int fd = openNoCtty(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        stopIfOutOfMemory();
        return nullptr;
    }
    struct stat st;
    DIR* dir = fstat(fd, &st) == 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
        stopIfOutOfMemory();
        return nullptr;
    }
    std::string entries;
    try {
        // A read error ends the listing with the entries read so far.
        errno = 0;
        while (const dirent* d = readdir(dir)) {
            unsigned attributes;
            if (attributesOf(fd, d, &attributes)) {
                char word[sizeof attributes];
                std::memcpy(word, &attributes, sizeof attributes);
                entries.append(word, sizeof word);
                entries.append(d->d_name, std::strlen(d->d_name) + 1);
            }
            errno = 0;
        }
        stopIfOutOfMemory();
    } catch (...) {
        closedir(dir);
        throw;
    }
    closedir(dir);
    entries.shrink_to_fit();
    return new enumeration{std::move(entries), 0, st.st_dev, st.st_ino};
}

bool nextEntry(enumeration* e, dirEntry* entry) {
    if (e->next >= e->entries.size()) {
        return false;
    }
    const char* at = e->entries.data() + e->next;
    std::memcpy(&entry->attributes, at, sizeof entry->attributes);
    entry->name = at + sizeof entry->attributes;
    e->next += sizeof entry->attributes + std::strlen(entry->name) + 1;
    return true;
}

void closeEnumeration(enumeration* e) {
    delete e;
}

bool returnedTo(const enumeration* e) {
    struct stat st;
    if (stat(".", &st) != 0) {
        stopIfOutOfMemory();
        return false;
    }
    return st.st_dev == e->device && st.st_ino == e->inode;
}

namespace {

// How long the kernel lets a lease holder take before it breaks the lease itself.
long long leaseBreakMs() {
    long seconds = 45;
    int fd = openNoCtty("/proc/sys/fs/lease-break-time", O_RDONLY);
    if (fd >= 0) {
        char text[24] = {};
        if (read(fd, text, sizeof text - 1) > 0) {
            seconds = std::strtol(text, nullptr, 10);
        }
        close(fd);
    }
    return (seconds > 0 ? seconds : 0) * 1000LL;
}

long long monotonicMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Opens `path` for reading, waiting while another process holds a lease on it. The open asks
// the holder to give the lease up; the kernel breaks it anyway after lease-break-time, so the
// wait ends. Only a regular file carries a lease: a FIFO or a device never gives EWOULDBLOCK.
int openReadable(const char* path, int flags) {
    flags |= O_RDONLY | O_NONBLOCK;
    int fd = openNoCtty(path, flags);
    if (fd >= 0 || errno != EWOULDBLOCK) {
        return fd;
    }
    long long deadline = monotonicMs() + leaseBreakMs() + 200;
    for (long pauseMs = 1; (fd = openNoCtty(path, flags)) < 0 && errno == EWOULDBLOCK;) {
        if (monotonicMs() >= deadline) {
            return -1;
        }
        struct timespec pause = {0, pauseMs * 1000000};
        nanosleep(&pause, nullptr);
        pauseMs = pauseMs < 32 ? pauseMs * 2 : pauseMs;
    }
    return fd;
}

// A link is followed to what it names, and that is opened only when it is a regular file. The
// O_PATH descriptor reaches the target without opening it, and the open through /proc opens
// exactly the file it holds, so no FIFO or device is opened by a link retargeted in between.
int openThroughLink(const char* name) {
    int held = openNoCtty(name, O_PATH);
    if (held < 0) {
        return -1;
    }
    struct stat st;
    int fd = -1;
    if (fstat(held, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string self = "/proc/self/fd/" + std::to_string(held);
        fd = openReadable(self.c_str(), 0);
        // Without /proc, the link is looked at and opened by its name; the check after the
        // open still refuses anything but a regular file.
        if (fd < 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
            fd = openReadable(name, 0);
        }
    }
    int error = errno;
    close(held);
    errno = error;
    return fd;
}

} // namespace

sourceHandle openSource(const char* name, std::uint64_t* size, bool listedAsPlainFile) {
    // Opening a FIFO or a device has effects of its own. An entry listed as a plain file is
    // opened without following a link, so a link swapped in for it is taken as a link.
    int fd = listedAsPlainFile ? openReadable(name, O_NOFOLLOW) : -1;
    if (!listedAsPlainFile || (fd < 0 && errno == ELOOP)) {
        fd = openThroughLink(name);
    }
    if (fd < 0) {
        stopIfOutOfMemory();
        return noSource;
    }
    // A FIFO renamed over the entry itself is opened, without blocking, and passed over here.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        stopIfOutOfMemory();
        return noSource;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return noSource;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

long readSource(sourceHandle file, unsigned char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = read(static_cast<int>(file), buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            stopIfOutOfMemory();
        }
        return static_cast<long>(n);
    }
}

void closeSource(sourceHandle file) {
    close(static_cast<int>(file));
}
