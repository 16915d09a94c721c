// The least any run must pay: walks a tree the way classtree does, reads every selected file
// whole and throws the bytes away.

#include "driver/walk.h"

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

void readWhole(const char* name) {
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
    if (blockSize == 0 || arg + 1 < argc) {
        std::fputs("usage: classtree_floor [-b BLOCK_BYTES] [DIR]\n", stderr);
        return 2;
    }
    if (arg < argc && chdir(argv[arg]) != 0) {
        std::perror(argv[arg]);
        return 1;
    }
    block = static_cast<unsigned char*>(std::aligned_alloc(4096, (blockSize + 4095) / 4096 * 4096));
    if (block == nullptr) {
        std::fputs("classtree_floor: out of memory\n", stderr);
        return 1;
    }
    walk();
    std::printf("%llu files, %llu bytes\n", filesRead, bytesRead);
    return 0;
}
