#pragma once

// Every rule of the declaration scan, in plain code, a character at a time: text mode, reading a
// character, comments and strings, the keyword, the name and the base clause with their
// terminators, the access words, and what a declaration records. The plain form runs these as
// they stand; the vector forms take every byte they look for, and every judgement of a byte they
// stop at, from here.

#include "extract/class_table.h"
#include "extract/field_text.h"
#include "extract/scan_state.h"

#include <string>
#include <string_view>

// Everything here but loadSpan and declaration has internal linkage: a form's file, compiled with
// instructions that a processor may lack, makes its own code of what it uses, and shares none.
namespace scan {

// Makes the next span of the input current, in text mode, with the bytes from `pos` to `end` not
// yet judged at its start; false when nothing of the input is left.
bool loadSpan(scanState& s);

// Reads the name and base clause that follow a completed keyword and records them, by
// readDeclaration below; `c` is left as the last character read.
void declaration(scanState& s);

namespace {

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

// What `c` holds once a read has failed: a byte equal to none of the characters tested. The
// bytes after the end of the input read as this too.
constexpr int failedRead = 0xFF;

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

// The bytes of comments, strings and lines.
constexpr unsigned char slash = '/';
constexpr unsigned char asterisk = '*';
constexpr unsigned char doubleQuote = '"';
constexpr unsigned char lineFeed = '\n';

// A slash: the character after it opens a comment, or is judged in its place.
constexpr bool isSlash(int c) {
    return c == slash;
}
// After a slash.
constexpr bool opensLineComment(int c) {
    return c == slash;
}
constexpr bool opensBlockComment(int c) {
    return c == asterisk;
}
constexpr bool endsLineComment(int c) {
    return c == lineFeed;
}
// An asterisk counts towards the pair that closes a block comment, but not the opening one.
constexpr bool isAsterisk(int c) {
    return c == asterisk;
}
constexpr bool closesBlockComment(bool afterAsterisk, int c) {
    return afterAsterisk && c == slash;
}
// No escapes: a backslash means nothing inside a string.
constexpr bool opensString(int c) {
    return c == doubleQuote;
}
constexpr bool closesString(int c) {
    return c == doubleQuote;
}

// The keyword is matched a character at a time, with no word boundary before it: its letters,
// then the character that completes it.
constexpr char keyword[] = "class ";
constexpr int keywordLength = sizeof keyword - 2; // the letters

// Whether `c` is the letter that follows the first `count` of a match, 0 <= count < keywordLength.
constexpr bool continuesKeyword(int count, int c) {
    return c == static_cast<unsigned char>(keyword[count]);
}
// Whether `c`, after all the letters, completes the keyword.
constexpr bool completesKeyword(int c) {
    return c == static_cast<unsigned char>(keyword[keywordLength]);
}

constexpr bool isNameEnd(int c) {
    return c == ':' || c == '{' || c == ';' || c == lineFeed;
}

// A colon does not end a base clause.
constexpr bool isClauseEnd(int c) {
    return c == '{' || c == ';' || c == lineFeed;
}

// What a name or a clause leaves out.
constexpr bool isDropped(int c) {
    return c == ' ';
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

constexpr bool isKeywordLetter(int c) {
    for (int k = 0; k < keywordLength; ++k) {
        if (c == static_cast<unsigned char>(keyword[k])) {
            return true;
        }
    }
    return false;
}

// The failed read's byte stops every loop over characters and takes part in nothing else.
static_assert(!isKeywordLetter(failedRead) && !completesKeyword(failedRead) &&
                  !isSlash(failedRead) && !opensString(failedRead) &&
                  !endsLineComment(failedRead) && !isNameEnd(failedRead) &&
                  !isClauseEnd(failedRead) && !isDropped(failedRead),
              "a failed read must leave a byte that equals none of the characters tested");

// Reads characters up to and including the first that `ends` accepts, and appends the others to
// `text`, all but those dropped.
template <bool (*ends)(int)> void readUntil(scanState& s, fieldText& text) {
    for (;;) {
        // The characters of the span are appended a run between dropped ones at a time.
        const unsigned char* run = s.pos;
        for (; s.pos < s.end; ++s.pos) {
            bool ended = ends(*s.pos);
            if (ended || isDropped(*s.pos)) {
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

// What declaration does. A template, so that it is compiled only where it is called, in
// scanner.cpp: no form's file holds code of the strings or the table.
template <class = void> void readDeclaration(scanState& s) {
    fieldText& name = s.texts->name;
    readUntil<isNameEnd>(s, name);
    int terminator = s.failed ? -1 : s.c;
    int entry = recordName(name.text());
    name.clear();
    if (terminator != ':') {
        return;
    }
    fieldText& clause = s.texts->clause;
    readUntil<isClauseEnd>(s, clause);
    // A declaration left out of a full table records no base either.
    if (entry >= 0) {
        recordBase(entry, clause.text());
    }
    clause.clear();
}

// The declaration check and the keyword progress, for the final `c` of an iteration. The
// character that breaks a match is not tried as the start of a new one.
inline void checkKeyword(scanState& s) {
    if (s.keywordCount == keywordLength && completesKeyword(s.c)) {
        s.keywordCount = 0;
        declaration(s);
    }
    s.keywordCount = s.keywordCount < keywordLength && continuesKeyword(s.keywordCount, s.c)
                         ? s.keywordCount + 1
                         : 0;
}

// One iteration of the main loop for the character in `c`: comments, strings, then the keyword.
inline void iteration(scanState& s) {
    if (isSlash(s.c) && read(s)) {
        if (opensLineComment(s.c)) {
            while (read(s) && !endsLineComment(s.c)) {
            }
        } else if (opensBlockComment(s.c)) {
            bool afterAsterisk = false;
            while (read(s) && !closesBlockComment(afterAsterisk, s.c)) {
                afterAsterisk = isAsterisk(s.c);
            }
        }
    }
    if (opensString(s.c)) {
        while (read(s) && !closesString(s.c)) {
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

} // namespace
} // namespace scan
