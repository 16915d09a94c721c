#pragma once

// Every rule of the declaration scan, in plain code, a character at a time: text mode, reading a
// character, comments and strings, the keyword, the name and the base clause with their
// terminators, the access words, and what a declaration records. The plain form runs these as
// they stand; the vector forms keep to them and only pass characters of no effect faster.

#include "extract/class_table.h"
#include "extract/field_text.h"
#include "extract/scan_state.h"

#include <string>
#include <string_view>

// Text mode: every carriage return is dropped, and this byte ends the input.
constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char endOfText = 0x1A;

// The first carriage return or end-of-text byte at or after `p`, or `end`.
inline const unsigned char* findTextModeBytePlain(const unsigned char* p,
                                                  const unsigned char* end) {
    while (p < end && *p != carriageReturn && *p != endOfText) {
        ++p;
    }
    return p;
}

// The bytes from `in` to `end` copied to `out` as text mode delivers them: carriage returns
// dropped, and nothing from the end-of-text byte on, which sets `ended`. Returns the end of the
// copy.
inline unsigned char* copyTextModePlain(unsigned char* out, const unsigned char* in,
                                        const unsigned char* end, bool* ended) {
    for (; in < end; ++in) {
        if (*in == endOfText) {
            *ended = true;
            break;
        }
        *out = *in;
        out += *in != carriageReturn;
    }
    return out;
}

// What `c` holds once a read has failed: a byte equal to none of the characters tested.
constexpr int failedRead = 0xFF;

// Makes the next span of the input current, in text mode (scanner.cpp); false when the input
// has ended.
bool loadSpan(scanState& s);

inline void fail(scanState& s) {
    s.failed = true;
    s.c = failedRead;
}

// Takes the next character into `c`; after the first failure every read fails.
inline bool read(scanState& s) {
    if (s.pos == s.end && (s.failed || !loadSpan(s))) {
        fail(s);
        return false;
    }
    s.c = *s.pos++;
    return true;
}

// The keyword is matched a character at a time, with no word boundary before it.
constexpr char keyword[] = "class ";
constexpr int keywordLength = 5; // the letters before the space

inline bool isNameEnd(int b) {
    return b == ':' || b == '{' || b == ';' || b == '\n';
}

// A colon does not end a base clause.
inline bool isClauseEnd(int b) {
    return b == '{' || b == ';' || b == '\n';
}

// The base clause less a leading "public" or, failing that, "private"; no other word is removed.
inline std::string_view stripAccess(std::string_view clause) {
    if (clause.substr(0, 6) == "public") {
        return clause.substr(6);
    }
    if (clause.substr(0, 7) == "private") {
        return clause.substr(7);
    }
    return clause;
}

// Reads characters up to and including the first that `ends` accepts, and appends the others to
// `text`, all but the spaces.
template <bool (*ends)(int)> void readUntil(scanState& s, fieldText& text) {
    for (;;) {
        // The characters of the span are appended a run between spaces at a time.
        const unsigned char* run = s.pos;
        for (; s.pos < s.end; ++s.pos) {
            bool ended = ends(*s.pos);
            if (ended || *s.pos == ' ') {
                text.append(std::string_view(reinterpret_cast<const char*>(run),
                                             static_cast<std::size_t>(s.pos - run)));
                run = s.pos + 1;
            }
            if (ended) {
                s.c = *s.pos++;
                return;
            }
        }
        text.append(std::string_view(reinterpret_cast<const char*>(run),
                                     static_cast<std::size_t>(s.pos - run)));
        if (s.failed || !loadSpan(s)) {
            fail(s);
            return;
        }
    }
}

// Puts `text` into `to`: a long text is moved, so that it is held once, and a short one copied,
// so that its field keeps its storage for the next declaration.
inline void keep(std::string& to, std::string& text) {
    if (text.size() > fieldText::headLimit) {
        to = std::move(text);
    } else {
        to.assign(text);
    }
}

inline void clearBase(cl& e) {
    if (e.baseName.capacity() > fieldText::headLimit) {
        std::string().swap(e.baseName);
    }
    e.baseName.clear();
}

// Records class `name` with no base for now, whether or not it was known: the index of its
// entry, -1 when the table is full.
inline int recordName(std::string& name) {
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

// Gives entry `index` the base that `clause` names, and the base an entry of its own, a root,
// when it has none: the text is then held twice, as this entry's base and as that entry's name.
inline void recordBase(int index, std::string& clause) {
    clause.erase(0, clause.size() - stripAccess(clause).size());
    keep(classTable[index].baseName, clause);
    const std::string& base = classTable[index].baseName;
    lookup baseEntry = findOrAppend(base);
    if (baseEntry.appended) {
        classTable[baseEntry.index].className = base;
        clearBase(classTable[baseEntry.index]);
    }
}

// Reads the name and base clause that follow a completed keyword and records them; `c` is left
// as the last character read.
[[gnu::noinline]] inline void declaration(scanState& s) {
    readUntil<isNameEnd>(s, s.name);
    int terminator = s.failed ? -1 : s.c;
    int entry = recordName(s.name.text());
    s.name.clear();
    if (terminator != ':') {
        return;
    }
    readUntil<isClauseEnd>(s, s.clause);
    // A declaration left out of a full table records no base either.
    if (entry >= 0) {
        recordBase(entry, s.clause.text());
    }
    s.clause.clear();
}

// The declaration check and the keyword progress, for the final `c` of an iteration. The
// character that breaks a match is not tried as the start of a new one.
inline void checkKeyword(scanState& s) {
    if (s.keywordCount == keywordLength && s.c == ' ') {
        s.keywordCount = 0;
        declaration(s);
    }
    s.keywordCount =
        s.keywordCount < keywordLength && s.c == keyword[s.keywordCount] ? s.keywordCount + 1 : 0;
}

// One iteration of the main loop for the character in `c`: comments, strings, then the keyword.
inline void iteration(scanState& s) {
    // A slash is followed by the start of a comment or by the character judged instead.
    if (s.c == '/' && read(s)) {
        if (s.c == '/') {
            while (read(s) && s.c != '\n') {
            }
        } else if (s.c == '*') {
            // The opening asterisk does not count towards the closing pair.
            bool star = false;
            while (read(s) && !(star && s.c == '/')) {
                star = s.c == '*';
            }
        }
    }
    // No escapes: a backslash means nothing inside a string.
    if (s.c == '"') {
        while (read(s) && s.c != '"') {
        }
    }
    checkKeyword(s);
}

// The main loop: one iteration for each character it reads.
inline void runPlain(scanState& s) {
    while (read(s)) {
        iteration(s);
    }
}
