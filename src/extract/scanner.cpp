// The scan of one input: its reads, each brought into text mode by the form in use, and the run
// of that form over them. The rules themselves are in scan_rules.h.

#include "extract/scanner.h"

#include "extract/scan_forms.h"
#include "extract/scan_rules.h"
#include "extract/scan_state.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern const scanForm plainForm = {"plain", runsEverywhere, runPlain, findTextModeBytePlain,
                                   copyTextModePlain};

const scanForm& fastestForm() {
    std::span<const scanForm* const> forms = scanForms();
    for (auto form = forms.rbegin(); form != forms.rend(); ++form) {
        if ((*form)->runsHere()) {
            return **form;
        }
    }
    return plainForm;
}

const scanForm* scanWith = &fastestForm();

void useForm(const scanForm& form) {
    if (!form.runsHere()) {
        std::fprintf(stderr, "classtree: the %s form of the scan does not run on this processor\n",
                     form.name);
        std::abort();
    }
    scanWith = &form;
}

const scanForm* formNamed(std::string_view name) {
    for (const scanForm* form : scanForms()) {
        if (form->name == name && form->runsHere()) {
            return form;
        }
    }
    return nullptr;
}

namespace {

// One read of the file, small enough to stay in the second-level cache while it is scanned.
constexpr std::size_t readSize = 1 << 16;
constexpr std::size_t slack = 128;

// Shared by every scan; the scan of a file never overlaps another's. A read that holds a
// carriage return or an end-of-text byte is copied into the second buffer as text mode
// delivers it.
unsigned char readBuffer[readSize + slack];
unsigned char textBuffer[readSize + slack];

// Shared by every scan too, so that the name and the clause keep their storage from one file to
// the next, as they do from one declaration to the next.
scanState state;

// The state of a new scan, every field as at the start of an input but the texts' storage.
scanState& startScan(sourceHandle file, std::uint64_t size, std::string_view memory) {
    state.pos = readBuffer;
    state.end = readBuffer;
    state.file = file;
    state.sizeLeft = size;
    state.memory = memory;
    state.finished = false;
    state.failed = false;
    state.c = 0;
    state.keywordCount = 0;
    return state;
}

} // namespace

bool loadSpan(scanState& s) {
    while (!s.finished) {
        std::size_t n;
        if (s.file == noSource) {
            n = s.memory.size() < readSize ? s.memory.size() : readSize;
            std::memcpy(readBuffer, s.memory.data(), n);
            s.memory.remove_prefix(n);
            s.finished = s.memory.empty();
        } else {
            long got = readSource(s.file, readBuffer, readSize);
            if (got <= 0) {
                s.finished = true;
                break;
            }
            n = static_cast<std::size_t>(got);
            // A short read that brings the rest of the size seen at the opening is the end.
            s.finished = n < readSize && n == s.sizeLeft;
            s.sizeLeft = n < s.sizeLeft ? s.sizeLeft - n : 0;
        }
        unsigned char* first = readBuffer;
        unsigned char* last = readBuffer + n;
        if (const unsigned char* special = scanWith->findTextModeByte(first, last);
            special != last) {
            if (*special == endOfText) {
                last = readBuffer + (special - readBuffer);
                s.finished = true;
            } else {
                last = scanWith->copyTextMode(textBuffer, first, last, &s.finished);
                first = textBuffer;
            }
        }
        *last = 'l';
        s.pos = first;
        s.end = last;
        if (first != last) {
            return true;
        }
    }
    s.pos = s.end;
    return false;
}

void scanSource(const char* fileName, bool listedAsPlainFile) {
    std::uint64_t size = 0;
    sourceHandle file = openSource(fileName, &size, listedAsPlainFile);
    if (file == noSource) {
        return;
    }
    scanWith->run(startScan(file, size, {}));
    closeSource(file);
}

void scanText(std::string_view text) {
    scanWith->run(startScan(noSource, 0, text));
}
