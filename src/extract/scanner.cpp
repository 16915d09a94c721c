#include "extract/scanner.h"

#include "extract/class_table.h"
#include "extract/event_search.h"
#include "platform/platform.h"

#include <cstring>
#include <string>

namespace {

constexpr int failedRead = 0xFF;
constexpr char keyword[] = "class ";
constexpr int keywordLength = 5; // letters before the space

// One buffer serves every file; the scan of a file never overlaps another's.
unsigned char readBuffer[1 << 16];

// Keeps what text mode delivers of a block: the bytes before a 0x1A, carriage returns left out.
// Sets `ended` when a 0x1A was found.
std::size_t textModeBytes(unsigned char* block, std::size_t size, bool* ended) {
    const unsigned char* end = block + size;
    const unsigned char* in = block;
    unsigned char* out = block;
    for (;;) {
        const unsigned char* special = findTextModeByte(in, end);
        if (out != in) {
            std::memmove(out, in, static_cast<std::size_t>(special - in));
        }
        out += special - in;
        if (special == end) {
            break;
        }
        if (*special == 0x1A) {
            *ended = true;
            break;
        }
        in = special + 1;
    }
    return static_cast<std::size_t>(out - block);
}

bool isNameEnd(unsigned char b) {
    return b == ':' || b == '{' || b == ';' || b == '\n';
}

bool isClauseEnd(unsigned char b) {
    return b == '{' || b == ';' || b == '\n';
}

bool isKeywordLetter(unsigned char b) {
    return b == 'c' || b == 'l' || b == 'a' || b == 's';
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

// The scan of one input. The visible characters of the current block lie between `pos` and
// `end`; text-mode filtering has already happened, so every byte there is a character.
struct scanner {
    const unsigned char* pos;
    const unsigned char* end;
    sourceHandle file;            // noSource for an in-memory text
    const unsigned char* memNext; // the rest of an in-memory text still to be copied
    const unsigned char* memEnd;
    bool finished; // no further block will come
    int c = 0;
    int keywordCount = 0;
    bool failed = false;

    // Loads the next block that holds at least one character.
    bool refill() {
        while (!finished) {
            long n;
            if (file != noSource) {
                n = readSource(file, readBuffer, sizeof readBuffer);
            } else {
                n = memEnd - memNext < static_cast<long>(sizeof readBuffer)
                        ? static_cast<long>(memEnd - memNext)
                        : static_cast<long>(sizeof readBuffer);
                std::memcpy(readBuffer, memNext, static_cast<std::size_t>(n));
                memNext += n;
            }
            if (n <= 0) {
                finished = true;
                break;
            }
            std::size_t kept = textModeBytes(readBuffer, static_cast<std::size_t>(n), &finished);
            pos = readBuffer;
            end = readBuffer + kept;
            if (kept > 0) {
                return true;
            }
        }
        pos = end;
        return false;
    }

    void fail() {
        failed = true;
        c = failedRead;
    }

    // Takes the next character into c; once a read has failed, c stays 0xFF.
    bool readChar() {
        if (failed) {
            return false;
        }
        if (pos == end && !refill()) {
            fail();
            return false;
        }
        c = *pos++;
        return true;
    }

    // Reads up to and including the next `target`, which becomes c.
    void skipPast(unsigned char target) {
        for (;;) {
            auto* hit = static_cast<const unsigned char*>(std::memchr(pos, target, end - pos));
            if (hit != nullptr) {
                pos = hit + 1;
                c = target;
                return;
            }
            pos = end;
            if (!refill()) {
                fail();
                return;
            }
        }
    }

    void skipBlockComment() {
        // The opening asterisk has been read already and does not count.
        for (;;) {
            const unsigned char* close = findCommentEnd(pos, end);
            if (close != end) {
                pos = close + 2;
                c = '/';
                return;
            }
            // An asterisk that ends the block may pair with a slash that begins the next.
            bool star = pos < end && end[-1] == '*';
            pos = end;
            if (!refill()) {
                fail();
                return;
            }
            if (star && *pos == '/') {
                ++pos;
                c = '/';
                return;
            }
        }
    }

    // Appends characters other than spaces to `text` until one for which `stop` holds.
    template <bool (*stop)(unsigned char)> void readField(std::string& text) {
        for (;;) {
            if (pos == end && !refill()) {
                fail();
                return;
            }
            const unsigned char* p = pos;
            while (p < end && !stop(*p)) {
                ++p;
            }
            for (const unsigned char* q = pos; q < p; ++q) {
                if (*q != ' ') {
                    text.push_back(static_cast<char>(*q));
                }
            }
            if (p < end) {
                c = *p;
                pos = p + 1;
                return;
            }
            pos = end;
        }
    }

    void handleDeclaration();
    void step();
    bool stepUntilNoMatch();
    void run();
};

void scanner::handleDeclaration() {
    std::string name;
    readField<isNameEnd>(name);
    int terminator = failed ? -1 : c;

    lookup entry = findOrAppend(name);
    if (entry.index >= 0) {
        classTable[entry.index].className = name;
        classTable[entry.index].baseName.clear();
    }
    if (terminator != ':') {
        return;
    }

    std::string clause;
    readField<isClauseEnd>(clause);
    // A declaration left out of a full table records no base either.
    if (entry.index < 0) {
        return;
    }
    std::string_view base = stripAccess(clause);
    classTable[entry.index].baseName = base;
    lookup baseEntry = findOrAppend(base);
    if (baseEntry.appended) {
        classTable[baseEntry.index].className = base;
        classTable[baseEntry.index].baseName.clear();
    }
}

// One character through comments, strings, the declaration check and the keyword count.
void scanner::step() {
    if (c == '/') {
        if (readChar()) {
            if (c == '/') {
                skipPast('\n');
            } else if (c == '*') {
                skipBlockComment();
            }
        }
    }
    if (c == '"') {
        skipPast('"');
    }
    if (keywordCount == keywordLength && c == ' ') {
        keywordCount = 0;
        handleDeclaration();
    }
    if (keywordCount < keywordLength && c == keyword[keywordCount]) {
        ++keywordCount;
    } else {
        keywordCount = 0;
    }
}

// Steps one character at a time until no keyword match is under way; false at the end.
bool scanner::stepUntilNoMatch() {
    do {
        if (!readChar()) {
            return false;
        }
        step();
    } while (keywordCount != 0);
    return !failed;
}

// How far "class" is matched just before `at`, where every character since `from` was one that
// step() would only have counted: no comment, string or declaration began among them.
int keywordCountAt(const unsigned char* from, const unsigned char* at) {
    // Any character but the keyword's letters leaves the count at 0.
    const unsigned char* p = at;
    while (p > from && isKeywordLetter(p[-1])) {
        --p;
    }
    int count = 0;
    for (; p < at; ++p) {
        count = count < keywordLength && *p == keyword[count] ? count + 1 : 0;
    }
    return count;
}

// Skips ahead over everything that cannot matter while no match is under way, and takes each
// slash, quote and possible keyword one character at a time.
void scanner::run() {
    const unsigned char* plainFrom = pos;
    for (;;) {
        const unsigned char* hit = findEvent(pos, end);
        if (hit == end) {
            keywordCount = keywordCountAt(plainFrom, end);
            pos = end;
            if (!refill()) {
                return;
            }
            if (keywordCount != 0 && !stepUntilNoMatch()) {
                return;
            }
            plainFrom = pos;
            continue;
        }
        if (*hit == 'c') {
            if (std::memcmp(hit, keyword, 6) == 0 && keywordCountAt(plainFrom, hit) == 0) {
                pos = hit + 6;
                keywordCount = 0;
                handleDeclaration();
                // The declaration's last character is a terminator, which no match begins with.
                if (failed) {
                    return;
                }
                plainFrom = pos;
            } else {
                pos = hit + 1;
            }
            continue;
        }
        // With no match under way, comments and strings are skipped here directly.
        if (hit == plainFrom || !isKeywordLetter(hit[-1])) {
            if (*hit == '"') {
                pos = hit + 1;
                skipPast('"');
            } else if (end - hit >= 2 && hit[1] == '/') {
                pos = hit + 2;
                skipPast('\n');
            } else if (end - hit >= 2 && hit[1] == '*') {
                pos = hit + 2;
                skipBlockComment();
            } else {
                keywordCount = 0;
                pos = hit;
                if (!stepUntilNoMatch()) {
                    return;
                }
            }
            if (failed) {
                return;
            }
            plainFrom = pos;
            continue;
        }
        keywordCount = keywordCountAt(plainFrom, hit);
        pos = hit;
        if (!stepUntilNoMatch()) {
            return;
        }
        plainFrom = pos;
    }
}

} // namespace

void scanSource(const char* fileName) {
    sourceHandle file = openSource(fileName);
    if (file == noSource) {
        return;
    }
    scanner s{readBuffer, readBuffer, file, nullptr, nullptr, false};
    s.run();
    closeSource(file);
}

void scanText(std::string_view text) {
    if (text.empty()) {
        return;
    }
    auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    auto* end = begin + text.size();
    if (findTextModeByte(begin, end) == end) {
        // Nothing to filter: scan the text where it is.
        scanner s{begin, end, noSource, end, end, true};
        s.run();
        return;
    }
    scanner s{readBuffer, readBuffer, noSource, begin, end, false};
    s.run();
}
