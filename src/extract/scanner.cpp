#include "extract/scanner.h"

#include "extract/class_table.h"
#include "platform/platform.h"

#include <string>

namespace {

constexpr int failedRead = 0xFF;
constexpr char keyword[] = "class ";
constexpr int keywordLength = 5; // letters before the space

// One buffer serves every file; the scan of a file never overlaps another's.
unsigned char readBuffer[1 << 16];

// The input of one scan in text mode: carriage returns are dropped, 0x1A ends it.
struct sourceReader {
    const unsigned char* pos;
    const unsigned char* end;
    sourceHandle file;
    bool finished; // no more bytes will come from the file
};

// The next byte of the input, or -1 once it has ended.
int nextByte(sourceReader& in) {
    for (;;) {
        if (in.pos == in.end) {
            if (in.finished) {
                return -1;
            }
            long n = readSource(in.file, readBuffer, sizeof readBuffer);
            if (n <= 0) {
                in.finished = true;
                return -1;
            }
            in.pos = readBuffer;
            in.end = readBuffer + n;
        }
        unsigned char b = *in.pos++;
        if (b == 0x0D) {
            continue;
        }
        if (b == 0x1A) {
            in.finished = true;
            in.pos = in.end;
            return -1;
        }
        return b;
    }
}

struct scanner {
    sourceReader in;
    int c = 0;
    int keywordCount = 0;
    bool failed = false;

    // Takes the next character into c; once a read has failed, c stays 0xFF.
    bool readChar() {
        if (failed) {
            return false;
        }
        int b = nextByte(in);
        if (b < 0) {
            failed = true;
            c = failedRead;
            return false;
        }
        c = b;
        return true;
    }

    void skipLineComment() {
        while (readChar() && c != '\n') {
        }
    }

    void skipBlockComment() {
        bool star = false; // the opening asterisk does not count
        while (readChar()) {
            if (star && c == '/') {
                return;
            }
            star = c == '*';
        }
    }

    void skipString() {
        while (readChar() && c != '"') {
        }
    }

    void handleDeclaration();
    void run();
};

std::string_view stripAccess(std::string_view clause) {
    if (clause.substr(0, 6) == "public") {
        return clause.substr(6);
    }
    if (clause.substr(0, 7) == "private") {
        return clause.substr(7);
    }
    return clause;
}

void scanner::handleDeclaration() {
    std::string name;
    int terminator = -1;
    while (readChar()) {
        if (c == ':' || c == '{' || c == ';' || c == '\n') {
            terminator = c;
            break;
        }
        if (c != ' ') {
            name.push_back(static_cast<char>(c));
        }
    }

    lookup entry = findOrAppend(name);
    if (entry.index >= 0) {
        classTable[entry.index].className = name;
        classTable[entry.index].baseName.clear();
    }
    if (terminator != ':') {
        return;
    }

    std::string clause;
    while (readChar()) {
        if (c == '{' || c == ';' || c == '\n') {
            break;
        }
        if (c != ' ') {
            clause.push_back(static_cast<char>(c));
        }
    }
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

void scanner::run() {
    while (readChar()) {
        if (c == '/') {
            if (readChar()) {
                if (c == '/') {
                    skipLineComment();
                } else if (c == '*') {
                    skipBlockComment();
                }
            }
        }
        if (c == '"') {
            skipString();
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
}

} // namespace

void scanSource(const char* fileName) {
    sourceHandle file = openSource(fileName);
    if (file == noSource) {
        return;
    }
    scanner s{{nullptr, nullptr, file, false}};
    s.run();
    closeSource(file);
}

void scanText(std::string_view text) {
    auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    scanner s{{begin, begin + text.size(), noSource, true}};
    s.run();
}
