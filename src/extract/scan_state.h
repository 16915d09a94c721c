#pragma once

#include "extract/field_text.h"
#include "extract/scanner.h"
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

// Text mode a byte at a time: the bytes from `in` to `end` copied to `out` with the carriage
// returns dropped and nothing from a 0x1A on, which sets `ended`; returns the end of the copy.
inline unsigned char* copyTextModePlain(unsigned char* out, const unsigned char* in,
                                        const unsigned char* end, bool* ended) {
    for (; in < end; ++in) {
        if (*in == 0x1A) {
            *ended = true;
            break;
        }
        *out = *in;
        out += *in != '\r';
    }
    return out;
}

// The vector forms, one file each: scanner_avx2.cpp, scanner_sse2.cpp and scanner_neon.cpp.
// Only those of the processor built for are linked, and only the dispatch (forms_*.cpp) calls
// them. Each runs the plain main loop with its loops over characters of no effect replaced by
// searches; finds the first carriage return or 0x1A at or after `p`, or `end`; and copies the
// bytes from `in` to `end` to `out` as text mode delivers them, carriage returns dropped and
// nothing from a 0x1A on, which sets `ended`, returning the end of the copy.
void runAvx2(scanState& s);
const unsigned char* findTextModeByteAvx2(const unsigned char* p, const unsigned char* end);
unsigned char* copyTextModeAvx2(unsigned char* out, const unsigned char* in,
                                const unsigned char* end, bool* ended);
void runSse2(scanState& s);
const unsigned char* findTextModeByteSse2(const unsigned char* p, const unsigned char* end);
unsigned char* copyTextModeSse2(unsigned char* out, const unsigned char* in,
                                const unsigned char* end, bool* ended);
void runNeon(scanState& s);
const unsigned char* findTextModeByteNeon(const unsigned char* p, const unsigned char* end);
unsigned char* copyTextModeNeon(unsigned char* out, const unsigned char* in,
                                const unsigned char* end, bool* ended);

// The dispatch to the vector form `form`, which the processor must run (not the plain scan).
void runVector(scanForm form, scanState& s);
const unsigned char* findTextModeByteVector(scanForm form, const unsigned char* p,
                                            const unsigned char* end);
unsigned char* copyTextModeVector(scanForm form, unsigned char* out, const unsigned char* in,
                                  const unsigned char* end, bool* ended);
