/*
 * Serves source files from strings in memory through the platform layer's calls. holdInMemory has
 * to run first; openSource then turns a decimal name into an index, and readSource copies from the
 * one shared read position, whatever handle it gets. The directory and console calls are stubs.
 */
#include "memory_files.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const std::vector<std::string>* held = nullptr;
std::vector<std::string> names;

struct openFile {
    const std::string* text;
    std::size_t delivered;
};
openFile current;

} // namespace

void holdInMemory(const std::vector<std::string>& files) {
    held = &files;
    // Pointers that heldName gave out before this call are no longer valid.
    names.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        names.push_back(std::to_string(i));
    }
}

const char* heldName(std::size_t i) {
    return names[i].c_str();
}

// One file is open at a time, as the scanner opens them.
sourceHandle openSource(const char* name, std::uint64_t* size, bool) {
    std::size_t i = std::strtoull(name, nullptr, 10);
    if (held == nullptr || i >= held->size()) {
        return noSource;
    }
    // Opening starts again at byte 0, so a repeated scan reads the whole text.
    current = {&(*held)[i], 0};
    *size = current.text->size();
    return 0;
}

long readSource(sourceHandle, unsigned char* buffer, std::size_t size) {
    std::size_t n = current.text->size() - current.delivered;
    // A text of 10 bytes read with size 4 gives 4, 4, 2 and then 0, the end.
    n = n < size ? n : size;
    std::memcpy(buffer, current.text->data() + current.delivered, n);
    current.delivered += n;
    return static_cast<long>(n);
}

void closeSource(sourceHandle) {}

void startPlatform() {}

// Must not return: runClassTree has no return value after its last call to it.
void stopForLackOfMemory() {
    std::fputs("out of memory\n", stderr);
    std::exit(1);
}

enumeration* openEnumeration() {
    return nullptr;
}

bool nextEntry(enumeration*, dirEntry*) {
    return false;
}

void closeEnumeration(enumeration*) {}

bool returnedTo(const enumeration*) {
    return false;
}

bool holdWalkStart() {
    return false;
}

bool returnToWalkStart() {
    return false;
}

void releaseWalkStart() {}

const char* startArgument(int, char**) {
    return nullptr;
}

// runClassTree takes 0 as success and anything else as an errno value.
int changeDirectory(const char*) {
    return 0;
}

bool enterDirectory(const char*) {
    return false;
}

bool leaveDirectory() {
    return false;
}

bool outputIsTerminal() {
    return false;
}

int writeConsoleLine(int, const char*, std::size_t) {
    return 0;
}

void clearConsole() {}

void waitForKey() {}
