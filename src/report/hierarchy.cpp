#include "report/hierarchy.h"

#include "extract/class_table.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::FILE* out = stdout;
bool shield = false;
bool flushEachLine = false;
int depth = 0;
int writeError = 0;

// Bytes that would let a name drive a terminal: controls other than tab, and DEL.
bool isControl(unsigned char b) {
    return (b < 0x20 && b != '\t') || b == 0x7F;
}

void writeLine(const std::string& name) {
    for (int i = 0; i < depth; ++i) {
        std::fputc('\t', out);
    }
    if (shield) {
        for (unsigned char b : name) {
            std::fputc(isControl(b) ? '?' : b, out);
        }
    } else {
        std::fwrite(name.data(), 1, name.size(), out);
    }
    std::fputc('\n', out);
    if (flushEachLine) {
        std::fflush(out);
    }
    if (writeError == 0 && std::ferror(out)) {
        writeError = errno != 0 ? errno : EIO;
    }
}

} // namespace

// An entry with an empty name would have every root as a child, itself included, so it is
// neither listed nor searched for children.
void showChildren(int parent) {
    const std::string& parentName = classTable[parent].className;
    for (int j = 0; j <= lastIndex; ++j) {
        if (classTable[j].baseName == parentName && !classTable[j].className.empty()) {
            ++depth;
            writeLine(classTable[j].className);
            showChildren(j);
            --depth;
        }
    }
}

void writeHierarchy(std::FILE* target, bool shieldControls) {
    out = target;
    shield = shieldControls;
    for (int i = 0; i <= lastIndex; ++i) {
        if (classTable[i].baseName.empty() && !classTable[i].className.empty()) {
            depth = 0;
            writeLine(classTable[i].className);
            showChildren(i);
        }
    }
}

bool showHierarchy() {
    bool terminal = outputIsTerminal();
    clearConsole();
    flushEachLine = terminal;
    writeError = 0;
    errno = 0;
    writeHierarchy(stdout, terminal);
    if (std::fflush(stdout) != 0 && writeError == 0) {
        writeError = errno != 0 ? errno : EIO;
    }
    if (writeError == 0 && std::ferror(stdout)) {
        writeError = EIO;
    }
    if (writeError != 0) {
        std::fprintf(stderr, "classtree: cannot write the listing: %s\n",
                     std::strerror(writeError));
    }
    if (tableOverflowed) {
        std::fputs("classtree: the class table is full (50 names); later names were left out\n",
                   stderr);
    }
    waitForKey();
    return writeError == 0;
}
