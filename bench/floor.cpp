// The least any run must pay: walks a tree in classtree's order (depth first, into plain
// directories only, by chdir), reads every selected file whole and throws the bytes away. It
// keeps one directory open per level, which classtree does not.
//
// With --bound=FORM it reads each file as classtree does (open, fstat, reads up to the size,
// close) and looks once at every byte for what text mode and code wait for (a carriage return, a
// 0x1A, a slash, a double quote, a 'c' before an 'l', a 'c' or a slash), in one pass of the form
// FORM of the scan that handles nothing it finds: less than any scan in that form can do. Every
// form with searches has such a pass.

#include "bound.h"
#include "driver/walk.h"
#include "extract/scan_forms.h"
#include "extract/scan_state.h"
#include "form_named.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned char* block;
std::size_t blockSize = 256 * 1024;
unsigned long long filesRead;
unsigned long long bytesRead;
// The bound of the form that --bound names, or null.
const formBound* bound = nullptr;
unsigned long long windowsMarked; // windows (scan::windowBytes each) with a byte of interest

void lookAtEveryByte(const unsigned char* p, std::size_t n) {
    windowsMarked += bound->countMarkedWindows(p, n);
}

// Reads as classtree does: the size from fstat spares the read that would return 0.
void readBounded(const char* name) {
    int fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        auto left = static_cast<unsigned long long>(st.st_size);
        for (;;) {
            ssize_t n = read(fd, block, blockSize);
            if (n > 0) {
                bytesRead += static_cast<unsigned long long>(n);
                lookAtEveryByte(block, static_cast<std::size_t>(n));
                left = static_cast<unsigned long long>(n) < left ? left - n : 0;
                if (static_cast<std::size_t>(n) < blockSize && left == 0) {
                    break;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        ++filesRead;
    }
    close(fd);
}

void readWhole(const char* name) {
    if (bound != nullptr) {
        readBounded(name);
        return;
    }
    int fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    for (;;) {
        ssize_t n = read(fd, block, blockSize);
        if (n > 0) {
            bytesRead += static_cast<unsigned long long>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    close(fd);
    ++filesRead;
}

void walk() {
    if (DIR* dir = opendir(".")) {
        while (const dirent* d = readdir(dir)) {
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                type = IFTODT(st.st_mode);
            }
            if (type == DT_DIR) {
                if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0 &&
                    chdir(d->d_name) == 0) {
                    walk();
                }
            } else if ((type == DT_REG || type == DT_LNK) && hasSourceExtension(d->d_name)) {
                readWhole(d->d_name);
            }
        }
        closedir(dir);
    }
    if (chdir("..") != 0) {
        std::perror("classtree_floor: ..");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-b") == 0) {
        blockSize = std::strtoull(argv[arg + 1], nullptr, 10);
        arg += 2;
    }
    if (arg < argc && std::strncmp(argv[arg], "--bound=", 8) == 0) {
        const char* name = argv[arg] + 8;
        for (std::size_t i = 0; i < formBoundCount; ++i) {
            if (std::strcmp(formBounds[i]->form, name) == 0 && formNamed(name) != nullptr) {
                bound = formBounds[i];
            }
        }
        if (bound == nullptr) {
            std::fprintf(stderr, "classtree_floor: this processor runs no form %s with searches\n",
                         argv[arg] + 8);
            return 2;
        }
        ++arg;
    }
    if (blockSize == 0 || arg + 1 < argc) {
        std::fputs(
            "usage: classtree_floor [-b BLOCK_BYTES] [--bound=FORM] [DIR]\n"
            "  FORM: a form of the scan with searches, as classtree_form --list names them\n",
            stderr);
        return 2;
    }
    if (arg < argc && chdir(argv[arg]) != 0) {
        std::perror(argv[arg]);
        return 1;
    }
    // Room past the block for the bytes that the last window of --bound looks at.
    block = static_cast<unsigned char*>(
        std::aligned_alloc(4096, (blockSize + scan::spanSlack + 4095) / 4096 * 4096));
    if (block == nullptr) {
        std::fputs("classtree_floor: out of memory\n", stderr);
        return 1;
    }
    walk();
    if (bound != nullptr) {
        std::printf("%llu files, %llu bytes, %llu windows marked\n", filesRead, bytesRead,
                    windowsMarked);
    } else {
        std::printf("%llu files, %llu bytes\n", filesRead, bytesRead);
    }
    return 0;
}
