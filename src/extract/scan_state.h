#pragma once

// The state of one scan: where it is in the input, and what the rules keep between characters;
// and what the scanner promises every form about the spans of input it is given.

#include "extract/field_text.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

struct scanForm;

namespace scan {

// Every span lies in a buffer with this many bytes after its end that a form may read, and the
// text-mode copy write; and the buffer starts at a multiple of 64 bytes, so that a form may read
// from the multiple of its vectors' alignment before a span's start. Each form checks at compile
// time that it reads no further; one that needs more raises this.
constexpr std::size_t spanSlack = 127;

// A form may leave up to this many bytes at the end of a span unjudged: the next span starts
// with them.
constexpr std::size_t carryLimit = 8;

// The texts of the declaration being read, empty between declarations; they keep their storage
// from one declaration, and one file, to the next.
struct declarationTexts {
    fieldText name;
    fieldText clause;
};

// The input is delivered as text mode delivers it, a span at a time.
struct scanState {
    const scanForm* form = nullptr;     // whose text-mode search and copy bring each read in
    const unsigned char* pos = nullptr; // the next character
    const unsigned char* end = nullptr; // the end of the current span
    sourceHandle file = noSource;
    std::uint64_t sizeLeft = 0; // bytes of the file's size at its opening not read yet
    bool finished = false;      // no span follows the current one
    bool failed = false;        // a read has failed: c stays 0xFF
    int c = 0;
    int keywordCount = 0;
    declarationTexts* texts = nullptr;
};

} // namespace scan
