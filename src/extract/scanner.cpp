// The declaration scanner, stated plainly: one character at a time, as the rules read. This is
// the scan on processors without a vector form; the vector forms (scanner_*.cpp) keep to it.

#include "extract/scanner.h"

#include "extract/class_table.h"
#include "extract/scan_state.h"
#include "platform/platform.h"

#include <cstring>
#include <string>
#include <utility>

scanForm scanWith = fastestForm();

namespace {

// One read of the file, small enough to stay in the second-level cache while it is scanned.
constexpr std::size_t readSize = 1 << 16;
constexpr std::size_t slack = 128;

// Shared by every scan; the scan of a file never overlaps another's. A read that holds a
// carriage return or a 0x1A is copied into the second buffer as text mode delivers it.
unsigned char readBuffer[readSize + slack];
unsigned char textBuffer[readSize + slack];

const unsigned char* findTextModeByte(const unsigned char* p, const unsigned char* end) {
    if (scanWith != scanForm::plain) {
        return findTextModeByteVector(scanWith, p, end);
    }
    while (p < end && *p != '\r' && *p != 0x1A) {
        ++p;
    }
    return p;
}

unsigned char* copyTextMode(unsigned char* out, const unsigned char* in, const unsigned char* end,
                            bool* ended) {
    if (scanWith != scanForm::plain) {
        return copyTextModeVector(scanWith, out, in, end, ended);
    }
    return copyTextModePlain(out, in, end, ended);
}

bool isNameEnd(int b) {
    return b == ':' || b == '{' || b == ';' || b == '\n';
}

bool isClauseEnd(int b) {
    return b == '{' || b == ';' || b == '\n';
}

std::string_view stripAccess(std::string_view clause) {
    if (clause.substr(0, 6) == "public") {
        return clause.substr(6);
    }
    if (clause.substr(0, 7) == "private") {
        return clause.substr(7);
    }
    return clause;
}

// The main loop: one iteration for each character it reads.
void runPlain(scanState& s) {
    while (s.read()) {
        s.iteration();
    }
}

void run(scanState& s) {
    if (scanWith != scanForm::plain) {
        runVector(scanWith, s);
    } else {
        runPlain(s);
    }
}

} // namespace

void scanState::iteration() {
    // A slash is followed by the start of a comment or by the character judged instead.
    if (c == '/' && read()) {
        if (c == '/') {
            while (read() && c != '\n') {
            }
        } else if (c == '*') {
            // The opening asterisk does not count towards the closing pair.
            bool star = false;
            while (read() && !(star && c == '/')) {
                star = c == '*';
            }
        }
    }
    if (c == '"') {
        while (read() && c != '"') {
        }
    }
    checkKeyword();
}

// Text mode: every carriage return is dropped, and a 0x1A ends the input.
bool scanState::load() {
    while (!finished) {
        std::size_t n;
        if (file == noSource) {
            n = memory.size() < readSize ? memory.size() : readSize;
            std::memcpy(readBuffer, memory.data(), n);
            memory.remove_prefix(n);
            finished = memory.empty();
        } else {
            long got = readSource(file, readBuffer, readSize);
            if (got <= 0) {
                finished = true;
                break;
            }
            n = static_cast<std::size_t>(got);
            // A short read that brings the rest of the size seen at the opening is the end.
            finished = n < readSize && n == sizeLeft;
            sizeLeft = n < sizeLeft ? sizeLeft - n : 0;
        }
        unsigned char* first = readBuffer;
        unsigned char* last = readBuffer + n;
        if (const unsigned char* special = findTextModeByte(first, last); special != last) {
            if (*special == 0x1A) {
                last = readBuffer + (special - readBuffer);
                finished = true;
            } else {
                last = copyTextMode(textBuffer, first, last, &finished);
                first = textBuffer;
            }
        }
        *last = 'l';
        pos = first;
        end = last;
        if (first != last) {
            return true;
        }
    }
    pos = end;
    return false;
}

namespace {

// Puts `text` into `to`: a long text is moved, so that it is held once, and a short one copied,
// so that its field keeps its storage for the next declaration.
void keep(std::string& to, std::string& text) {
    if (text.size() > fieldText::headLimit) {
        to = std::move(text);
    } else {
        to.assign(text);
    }
}

void clearBase(cl& e) {
    if (e.baseName.capacity() > fieldText::headLimit) {
        std::string().swap(e.baseName);
    }
    e.baseName.clear();
}

// Records class `name` with no base for now: the index of its entry, -1 when the table is full.
int recordName(std::string& name) {
    lookup entry = findOrAppend(name);
    if (entry.index < 0) {
        return -1;
    }
    cl& e = classTable[entry.index];
    if (entry.appended) {
        keep(e.className, name);
    }
    clearBase(e);
    return entry.index;
}

// Gives entry `index` the base that `clause` names, which becomes a root when it is new: the
// text is then held twice, as this entry's base and as that entry's name.
void recordBase(int index, std::string& clause) {
    clause.erase(0, clause.size() - stripAccess(clause).size());
    keep(classTable[index].baseName, clause);
    const std::string& base = classTable[index].baseName;
    lookup baseEntry = findOrAppend(base);
    if (baseEntry.appended) {
        classTable[baseEntry.index].className = base;
        clearBase(classTable[baseEntry.index]);
    }
}

} // namespace

void scanState::declaration() {
    // Kept from one declaration to the next, so that a name costs no allocation each time.
    static fieldText name;
    static fieldText clause;
    readUntil(name, isNameEnd);
    int terminator = failed ? -1 : c;
    int entry = recordName(name.text());
    name.clear();
    if (terminator != ':') {
        return;
    }
    readUntil(clause, isClauseEnd);
    // A declaration left out of a full table records no base either.
    if (entry >= 0) {
        recordBase(entry, clause.text());
    }
    clause.clear();
}

void scanSource(const char* fileName, bool listedAsPlainFile) {
    std::uint64_t size = 0;
    sourceHandle file = openSource(fileName, &size, listedAsPlainFile);
    if (file == noSource) {
        return;
    }
    scanState s{readBuffer, readBuffer, file, size, {}};
    run(s);
    closeSource(file);
}

void scanText(std::string_view text) {
    scanState s{readBuffer, readBuffer, noSource, 0, text};
    run(s);
}
