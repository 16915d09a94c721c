#include "extract/scanner.h"

#include "extract/block_maps.h"
#include "extract/class_table.h"
#include "extract/field_text.h"
#include "platform/platform.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr int failedRead = 0xFF;
constexpr char keyword[] = "class ";
constexpr int keywordLength = 5; // letters before the space

// Shared by every scan; the scan of a file never overlaps another's. A block that holds a
// carriage return or a 0x1A is copied into the second buffer as text mode delivers it.
unsigned char readBuffer[1 << 16];
unsigned char textBuffer[blockSize + 64];
blockMaps maps;

// The first set bit of `map` at or after bit `from`, or `limit` when there is none before it.
[[gnu::always_inline]] inline std::size_t nextBit(const std::uint64_t* map, std::size_t from,
                                                  std::size_t limit) {
    if (from >= limit) {
        return limit;
    }
    std::size_t w = from / 64;
    std::size_t words = (limit + 63) / 64;
    std::uint64_t bits = map[w] & (~std::uint64_t{0} << (from % 64));
    while (bits == 0) {
        if (++w == words) {
            return limit;
        }
        bits = map[w];
    }
    std::size_t at = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    return at < limit ? at : limit;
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

// Records class `name` with no base for now: the index of its entry, -1 when the table is full.
// Texts are moved into the table, never copied there, so that a long one is held once.
int recordName(std::string&& name) {
    lookup entry = findOrAppend(name);
    if (entry.index < 0) {
        return -1;
    }
    cl& e = classTable[entry.index];
    if (entry.appended) {
        e.className = std::move(name);
    }
    // Lets go of the storage of a long base the entry had.
    std::string().swap(e.baseName);
    return entry.index;
}

// Gives entry `index` the base that `clause` names, which becomes a root when it is new: the
// text is then held twice, as this entry's base and as that entry's name.
void recordBase(int index, std::string&& clause) {
    clause.erase(0, clause.size() - stripAccess(clause).size());
    classTable[index].baseName = std::move(clause);
    const std::string& base = classTable[index].baseName;
    lookup baseEntry = findOrAppend(base);
    if (baseEntry.appended) {
        classTable[baseEntry.index].className = base;
        std::string().swap(classTable[baseEntry.index].baseName);
    }
}

// The scan of one input. The characters of the current block lie from `base` to `end`, already
// as text mode delivers them, and `maps` describes that block.
struct scanner {
    const unsigned char* base;
    const unsigned char* pos;
    const unsigned char* end;
    sourceHandle file;            // noSource for an in-memory text
    const unsigned char* memNext; // the rest of the text read or given, not yet loaded
    const unsigned char* memEnd;
    bool finished = false; // no further block will come
    int c = 0;
    int keywordCount = 0;
    bool failed = false;

    // Loads the next block that holds at least one character.
    bool load() {
        while (!finished) {
            if (memNext == memEnd) {
                long n = file != noSource ? readSource(file, readBuffer, sizeof readBuffer) : 0;
                if (n <= 0) {
                    finished = true;
                    break;
                }
                memNext = readBuffer;
                memEnd = readBuffer + n;
            }
            const unsigned char* raw = memNext;
            std::size_t size = static_cast<std::size_t>(memEnd - memNext);
            size = size < blockSize ? size : blockSize;
            memNext += size;
            base = raw;
            end = raw + size;
            if (const unsigned char* special = findTextModeByte(base, end); special != end) {
                if (*special == 0x1A) {
                    end = special;
                    finished = true;
                } else {
                    end = copyTextMode(textBuffer, raw, end, &finished);
                    base = textBuffer;
                }
            }
            pos = base;
            if (end != base) {
                buildMaps(base, static_cast<std::size_t>(end - base), &maps);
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
        if (pos == end && !load()) {
            fail();
            return false;
        }
        c = *pos++;
        return true;
    }

    // Reads up to and including the next byte marked in `map`, which is `target`.
    void skipPast(const std::uint64_t* map, unsigned char target) {
        for (;;) {
            const unsigned char* hit = base + nextBit(map, pos - base, end - base);
            if (hit != end) {
                pos = hit + 1;
                c = target;
                return;
            }
            pos = end;
            if (!load()) {
                fail();
                return;
            }
        }
    }

    void skipBlockComment() {
        // The opening asterisk has been read already and does not count.
        for (;;) {
            const unsigned char* close = base + nextBit(maps.commentEnds, pos - base, end - base);
            if (close != end) {
                pos = close + 2;
                c = '/';
                return;
            }
            // An asterisk that ends the block may pair with a slash that begins the next.
            bool star = pos < end && end[-1] == '*';
            pos = end;
            if (!load()) {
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
    template <bool (*stop)(unsigned char)> void readField(fieldText& text) {
        for (;;) {
            if (pos == end && !load()) {
                fail();
                return;
            }
            const unsigned char* p = pos;
            while (p < end && !stop(*p)) {
                ++p;
            }
            for (const unsigned char* q = pos; q < p;) {
                if (*q == ' ') {
                    ++q;
                    continue;
                }
                const unsigned char* run = q;
                while (q < p && *q != ' ') {
                    ++q;
                }
                text.append(std::string_view(reinterpret_cast<const char*>(run),
                                             static_cast<std::size_t>(q - run)));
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
    void stepUntilNoMatch();
    void run();
};

void scanner::handleDeclaration() {
    fieldText field;
    readField<isNameEnd>(field);
    int terminator = failed ? -1 : c;
    int entry = recordName(field.take());
    if (terminator != ':') {
        return;
    }
    readField<isClauseEnd>(field);
    // A declaration left out of a full table records no base either.
    if (entry >= 0) {
        recordBase(entry, field.take());
    }
}

// One character through comments, strings, the declaration check and the keyword count.
void scanner::step() {
    if (c == '/') {
        if (readChar()) {
            if (c == '/') {
                skipPast(maps.lineFeeds, '\n');
            } else if (c == '*') {
                skipBlockComment();
            }
        }
    }
    if (c == '"') {
        skipPast(maps.quotes, '"');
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

// Steps one character at a time until no keyword match is under way or the input has ended.
void scanner::stepUntilNoMatch() {
    do {
        if (!readChar()) {
            return;
        }
        step();
    } while (keywordCount != 0);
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
    if (!load()) {
        return;
    }
    const unsigned char* plainFrom = pos;
    for (;;) {
        const unsigned char* hit = base + nextBit(maps.events, pos - base, end - base);
        if (hit == end) {
            keywordCount = keywordCountAt(plainFrom, end);
            pos = end;
            if (!load()) {
                return;
            }
            if (keywordCount != 0) {
                stepUntilNoMatch();
            }
            if (failed) {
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
        // With no match under way, comments and strings are skipped here directly; anything
        // else goes one character at a time from the keyword count at the hit.
        bool noMatch = hit == plainFrom || !isKeywordLetter(hit[-1]);
        if (noMatch && *hit == '"') {
            pos = hit + 1;
            skipPast(maps.quotes, '"');
        } else if (noMatch && end - hit >= 2 && hit[1] == '/') {
            pos = hit + 2;
            skipPast(maps.lineFeeds, '\n');
        } else if (noMatch && end - hit >= 2 && hit[1] == '*') {
            pos = hit + 2;
            skipBlockComment();
        } else {
            keywordCount = keywordCountAt(plainFrom, hit);
            pos = hit;
            stepUntilNoMatch();
        }
        if (failed) {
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
    scanner s{readBuffer, readBuffer, readBuffer, file, readBuffer, readBuffer};
    s.run();
    closeSource(file);
}

void scanText(std::string_view text) {
    auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    scanner s{begin, begin, begin, noSource, begin, begin + text.size()};
    s.run();
}
