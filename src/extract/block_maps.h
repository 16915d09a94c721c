#pragma once

#include <cstddef>
#include <cstdint>

// The scanner maps and scans its input in blocks of at most this many bytes, so that a block
// and its maps stay in the first-level cache together.
constexpr std::size_t blockSize = 1 << 14;
constexpr std::size_t mapWords = blockSize / 64 + 1;

// Where the bytes that the scanner looks for lie in one block: bit k % 64 of word k / 64 stands
// for byte k, and bits past the block's end are clear.
struct blockMaps {
    // A slash, a double quote, or a 'c' whose fifth byte is 's' and sixth a space.
    std::uint64_t events[mapWords];
    std::uint64_t lineFeeds[mapWords];
    std::uint64_t quotes[mapWords];
    // An asterisk with a slash right after it in the block.
    std::uint64_t commentEnds[mapWords];
};

// Whether the AVX2 forms of the searches below run; set when the processor has them. Tests turn
// it off to check the portable forms.
extern bool useVectorInstructions;

void buildMaps(const unsigned char* block, std::size_t size, blockMaps* maps);

// The first carriage return or 0x1A at or after `p`, or `end` when there is none.
const unsigned char* findTextModeByte(const unsigned char* p, const unsigned char* end);

// Copies the bytes from `in` to `end` to `out` as text mode delivers them: carriage returns
// dropped, and nothing from a 0x1A on, which sets `ended`. Returns the end of the copy. `out`
// must not overlap the input and must have 64 bytes of room beyond the input's length.
unsigned char* copyTextMode(unsigned char* out, const unsigned char* in, const unsigned char* end,
                            bool* ended);
