// The scan of one file: its reads, each brought into text mode by the form in use, and the run
// of that form over them. The rules themselves are in scan_rules.h.

#include "extract/scanner.h"

#include "extract/scan_forms.h"
#include "extract/scan_rules.h"
#include "extract/scan_state.h"
#include "platform/platform.h"

#include <cstring>

extern constinit const scanForm plainForm = {"plain",
                                             instructionSet::base,
                                             scan::runPlain,
                                             scan::findTextModeBytePlain,
                                             scan::copyTextModePlain,
                                             0};

const scanForm& fastestForm() {
    std::span<const scanForm* const> forms = scanForms();
    for (auto form = forms.rbegin(); form != forms.rend(); ++form) {
        if (runsHere(**form)) {
            return **form;
        }
    }
    return plainForm;
}

namespace scan {

namespace {

// One read of the file, small enough to stay in the second-level cache while it is scanned.
constexpr std::size_t readSize = 1 << 16;

// Shared by every scan; the scan of a file never overlaps another's. Each span starts after room
// for the bytes carried from the span before, and a read that holds a carriage return or an
// end-of-text byte is copied into the second buffer as text mode delivers it.
alignas(64) unsigned char readBuffer[carryLimit + readSize + spanSlack];
alignas(64) unsigned char textBuffer[carryLimit + readSize + spanSlack];
unsigned char* const readStart = readBuffer + carryLimit;
unsigned char* const textStart = textBuffer + carryLimit;

// Shared by every scan too, so that the name and the clause keep their storage from one file to
// the next, as they do from one declaration to the next.
declarationTexts texts;

// Makes `first` to `last` the current span, `carried` bytes before `first` included.
bool startSpan(scanState& s, unsigned char* first, unsigned char* last, const unsigned char* carry,
               std::size_t carried) {
    first -= carried;
    std::memcpy(first, carry, carried);
    // The byte past the end reads as a failed read would: it pairs with nothing a search looks
    // for.
    *last = failedRead;
    s.pos = first;
    s.end = last;
    return first != last;
}

} // namespace

// Out of line, as a completed keyword is rare: the loops of every form stay small.
[[gnu::noinline]] void declaration(scanState& s) {
    readDeclaration(s);
}

bool loadSpan(scanState& s) {
    unsigned char carry[carryLimit];
    auto carried = static_cast<std::size_t>(s.end - s.pos);
    std::memcpy(carry, s.pos, carried);
    while (!s.finished) {
        long got = readSource(s.file, readStart, readSize);
        if (got <= 0) {
            s.finished = true;
            break;
        }
        auto n = static_cast<std::size_t>(got);
        // A short read that brings the rest of the size seen at the opening is the end.
        s.finished = n < readSize && n == s.sizeLeft;
        s.sizeLeft = n < s.sizeLeft ? s.sizeLeft - n : 0;
        unsigned char* first = readStart;
        unsigned char* last = readStart + n;
        if (const unsigned char* special = s.form->findTextModeByte(first, last); special != last) {
            if (*special == endOfText) {
                last = readStart + (special - readStart);
                s.finished = true;
            } else {
                last = s.form->copyTextMode(textStart, first, last, &s.finished);
                first = textStart;
            }
        }
        if (startSpan(s, first, last, carry, carried)) {
            return true;
        }
    }
    return startSpan(s, readStart, readStart, carry, carried);
}

} // namespace scan

void scanSource(const scanForm& form, const char* fileName, bool listedAsPlainFile) {
    std::uint64_t size = 0;
    sourceHandle file = openSource(fileName, &size, listedAsPlainFile);
    if (file == noSource) {
        return;
    }
    scan::scanState s{.form = &form,
                      .pos = scan::readStart,
                      .end = scan::readStart,
                      .file = file,
                      .sizeLeft = size,
                      .texts = &scan::texts};
    form.run(s);
    closeSource(file);
}
