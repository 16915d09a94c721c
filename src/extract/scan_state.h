#pragma once

// The state of one scan: where it is in the input, and what the rules keep between characters.

#include "extract/field_text.h"
#include "platform/platform.h"

#include <cstdint>
#include <string_view>

// The input is delivered as text mode delivers it, a span at a time. Every span lies in a
// buffer of the scanner with room for 128 bytes past its end, and the byte at its end is an 'l',
// which the searches of the vector forms rely on.
struct scanState {
    const unsigned char* pos = nullptr; // the next character
    const unsigned char* end = nullptr; // the end of the current span
    sourceHandle file = noSource;       // noSource for an in-memory text
    std::uint64_t sizeLeft = 0;         // bytes of the file's size at its opening not read yet
    std::string_view memory;            // the rest of an in-memory text
    bool finished = false;              // no span follows the current one
    bool failed = false;                // a read has failed: c stays 0xFF
    int c = 0;
    int keywordCount = 0;
    // The name and the base clause of the declaration being read, empty between declarations.
    fieldText name;
    fieldText clause;
};
