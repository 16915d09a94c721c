/*
 * Walks a text one byte at a time and records class declarations in the shared class table. The
 * main loop skips comments and strings while it matches the keyword. On a match it hands over to
 * the declaration parser, which pulls from the same cursor and leaves its terminator as the
 * current byte. The table is not reset here.
 */
#include "reference_scanner.h"

#include "extract/class_table.h"

#include <string>

namespace {

// Left in c once the input ends, so that no stale byte is judged: in "class// x " the last space
// would otherwise complete the keyword.
constexpr int failedRead = 0xFF;
constexpr char keyword[] = "class ";

struct referenceScanner {
    std::string_view text;
    std::size_t next = 0;
    bool ended = false;
    int c = 0;
    int keywordCount = 0;

    // Text mode: every carriage return is dropped and 0x1A ends the input.
    bool read() {
        if (ended) {
            return false;
        }
        while (next < text.size() && text[next] == '\r') {
            ++next;
        }
        if (next == text.size() || text[next] == '\x1A') {
            ended = true;
            c = failedRead;
            return false;
        }
        c = static_cast<unsigned char>(text[next++]);
        return true;
    }

    void declaration() {
        std::string name;
        int terminator = 0;
        while (read()) {
            if (c == ':' || c == '{' || c == ';' || c == '\n') {
                terminator = c;
                break;
            }
            if (c != ' ') {
                name += static_cast<char>(c);
            }
        }
        lookup i = findOrAppend(name);
        if (i.index >= 0) {
            classTable[i.index].className = name;
            classTable[i.index].baseName = "";
        }
        if (terminator != ':') {
            return;
        }
        std::string clause;
        while (read() && c != '{' && c != ';' && c != '\n') {
            if (c != ' ') {
                clause += static_cast<char>(c);
            }
        }
        if (i.index < 0) {
            return;
        }
        std::string base = clause;
        if (clause.compare(0, 6, "public") == 0) {
            base = clause.substr(6);
        } else if (clause.compare(0, 7, "private") == 0) {
            base = clause.substr(7);
        }
        classTable[i.index].baseName = base;
        // A base already listed keeps its own base; only a new entry is filled in.
        lookup j = findOrAppend(base);
        if (j.appended) {
            classTable[j.index].className = base;
            classTable[j.index].baseName = "";
        }
    }

    void run() {
        while (read()) {
            // A lone slash is dropped and the byte after it is judged instead, so "clas/s A;"
            // still declares A.
            if (c == '/' && read()) {
                if (c == '/') {
                    while (read() && c != '\n') {
                    }
                } else if (c == '*') {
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
            if (keywordCount == 5 && c == ' ') {
                keywordCount = 0;
                declaration();
            }
            if (keywordCount < 5 && c == keyword[keywordCount]) {
                ++keywordCount;
            } else {
                // The mismatching byte is not tried as a first letter, so "cclass" does not match.
                keywordCount = 0;
            }
        }
    }
};

} // namespace

void referenceScan(std::string_view text) {
    referenceScanner s{text};
    s.run();
}
