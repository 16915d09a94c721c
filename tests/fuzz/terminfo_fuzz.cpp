// Bytes as a compiled terminfo entry: the reader either takes them whole or leaves the entry it
// was given as it was; the sanitizers stop any read outside the bytes.

#include "platform/terminal_entry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    terminalEntry entry;
    entry.clear = "untouched";
    entry.generic = true;
    if (!parseTerminalEntry(data, size, &entry)) {
        if (entry.clear != "untouched" || !entry.generic || !entry.eraseScrollback.empty()) {
            fail("a refused entry changed what it was given");
        }
        return 0;
    }
    if (size > largestTerminalEntry) {
        fail("an entry larger than any compiled one was taken");
    }
    for (const std::string* s : {&entry.clear, &entry.eraseScrollback, &entry.pasteOn,
                                 &entry.pasteOff, &entry.pasteStart, &entry.pasteEnd}) {
        if (s->size() >= size) {
            fail("a string longer than the entry");
        }
    }
    return 0;
}
