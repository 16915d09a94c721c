#pragma once

#include "extract/field_text.h"
#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <string_view>

constexpr int failedRead = 0xFF;
constexpr char keyword[] = "class ";
constexpr int keywordLength = 5; // the letters before the space

// One scan: the input as text mode delivers it, a span at a time, and the scanner's state.
// Every span lies in a buffer of the scanner with room for 128 bytes past its end, and the
// byte at its end is an 'l', which the searches of the vector form rely on.
struct scanState {
    const unsigned char* pos; // the next character
    const unsigned char* end; // the end of the current span
    sourceHandle file;        // noSource for an in-memory text
    std::uint64_t sizeLeft;   // bytes of the file's size at its opening not read yet
    std::string_view memory;  // the rest of an in-memory text
    bool finished = false;    // no span follows the current one
    bool failed = false;      // a read has failed: c stays 0xFF
    int c = 0;
    int keywordCount = 0;

    // Makes the next span current; false when the input has ended.
    bool load();

    void fail() {
        failed = true;
        c = failedRead;
    }

    // Takes the next character into c.
    bool read() {
        if (pos == end && (failed || !load())) {
            fail();
            return false;
        }
        c = *pos++;
        return true;
    }

    // One iteration of the main loop for the character in c: comments, strings, the declaration
    // check and the keyword progress.
    void iteration();

    // The declaration check and the keyword progress, for the final c of an iteration.
    void checkKeyword() {
        if (keywordCount == keywordLength && c == ' ') {
            keywordCount = 0;
            declaration();
        }
        keywordCount =
            keywordCount < keywordLength && c == keyword[keywordCount] ? keywordCount + 1 : 0;
    }

    // Reads the name and base clause that follow a completed keyword and records them.
    void declaration();

    // Reads characters, as `read` does, up to and including the first that `ends` accepts, and
    // appends the others to `text`, all but the spaces.
    template <class Ends> void readUntil(fieldText& text, Ends ends) {
        for (;;) {
            // The characters of the span are appended a run between spaces at a time.
            const unsigned char* run = pos;
            for (; pos < end; ++pos) {
                bool ended = ends(*pos);
                if (ended || *pos == ' ') {
                    text.append(std::string_view(reinterpret_cast<const char*>(run),
                                                 static_cast<std::size_t>(pos - run)));
                    run = pos + 1;
                }
                if (ended) {
                    c = *pos++;
                    return;
                }
            }
            text.append(std::string_view(reinterpret_cast<const char*>(run),
                                         static_cast<std::size_t>(pos - run)));
            if (failed || !load()) {
                fail();
                return;
            }
        }
    }
};

// The vector form (fast_scanner.cpp): the plain scan with each loop over characters of no
// effect replaced by a search. Where the processor has no vector form, nothing here is called.
bool vectorFormSupported();
void runFast(scanState& s);
// The first carriage return or 0x1A at or after `p`, or `end`.
const unsigned char* findTextModeByteFast(const unsigned char* p, const unsigned char* end);
// Copies the bytes from `in` to `end` to `out` as text mode delivers them: carriage returns
// dropped, and nothing from a 0x1A on, which sets `ended`. Returns the end of the copy.
unsigned char* copyTextModeFast(unsigned char* out, const unsigned char* in,
                                const unsigned char* end, bool* ended);
