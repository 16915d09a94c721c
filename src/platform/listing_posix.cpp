// The platform services on POSIX systems that the walk uses: the directory listing and changes,
// the walk's start, and the source files.

#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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

// Memory exhausted in the kernel or the C library ends the run as a failed allocation does,
// instead of passing for an entry that cannot be read.
void stopIfOutOfMemory() {
    if (errno == ENOMEM) {
        stopForLackOfMemory();
    }
}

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

int openNoCtty(const char* path, int flags) {
    return open(path, flags | O_NOCTTY | O_CLOEXEC);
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

int walkStart = -1;

} // namespace

bool holdWalkStart() {
    // Reading asks no more than the start's enumeration does, which opens it the same way.
    walkStart = openNoCtty(".", O_RDONLY | O_DIRECTORY);
    if (walkStart < 0) {
        stopIfOutOfMemory();
    }
    return walkStart >= 0;
}

bool returnToWalkStart() {
    if (walkStart < 0 || fchdir(walkStart) != 0) {
        stopIfOutOfMemory();
        return false;
    }
    return true;
}

void releaseWalkStart() {
    if (walkStart >= 0) {
        close(walkStart);
        walkStart = -1;
    }
}

const char* startArgument(int argc, char** argv) {
    return argc > 1 ? argv[1] : nullptr;
}

int changeDirectory(const char* path) {
    if (chdir(path) == 0) {
        return 0;
    }
    stopIfOutOfMemory();
    return errno;
}

bool enterDirectory(const char* name) {
    // Opening without following a link means an entry swapped for one is never entered.
    int fd = openNoCtty(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        stopIfOutOfMemory();
        return false;
    }
    bool entered = fchdir(fd) == 0;
    int error = errno;
    close(fd);
    if (!entered) {
        errno = error;
        stopIfOutOfMemory();
    }
    return entered;
}

bool leaveDirectory() {
    if (chdir("..") != 0) {
        stopIfOutOfMemory();
        return false;
    }
    return true;
}

sourceHandle openSource(const char* name, std::uint64_t* size, bool listedAsPlainFile) {
    // Opening a FIFO or a device has effects of its own, so a link, or a name whose type is not
    // known, is opened only if it names a regular file.
    struct stat st;
    if (!listedAsPlainFile) {
        if (stat(name, &st) != 0) {
            stopIfOutOfMemory();
            return noSource;
        }
        if (!S_ISREG(st.st_mode)) {
            return noSource;
        }
    }
    // Non-blocking and without a controlling terminal, in case the entry is swapped in between;
    // the check after opening catches the swap.
    int fd = openNoCtty(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        stopIfOutOfMemory();
        return noSource;
    }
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
