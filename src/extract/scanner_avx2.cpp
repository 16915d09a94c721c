// The AVX2 form of the scan, chosen at run time where the processor has it: the shared state
// loops over the AVX2 classification, and text mode in 32-byte steps.

#include "extract/search_avx2.h"
namespace search = avx2;
#include "extract/vector_scan.h"

SEARCH_TARGET void runAvx2(scanState& s) {
    runStates(s);
}

SEARCH_TARGET const unsigned char* findTextModeByteAvx2(const unsigned char* p,
                                                        const unsigned char* end) {
    // Files seldom hold either byte, so 128 bytes are tested at once before a hit is placed.
    for (; p < end; p += 128) {
        __m256i a = avx2::textModeBytes32(p);
        __m256i b = avx2::textModeBytes32(p + 32);
        __m256i c = avx2::textModeBytes32(p + 64);
        __m256i d = avx2::textModeBytes32(p + 96);
        __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, any)) {
            std::uint64_t low = avx2::bits(a, b);
            const unsigned char* hit =
                low != 0 ? p + __builtin_ctzll(low) : p + 64 + __builtin_ctzll(avx2::bits(c, d));
            return hit < end ? hit : end;
        }
    }
    return end;
}

namespace {

// For each set of carriage returns among eight bytes (bit i for byte i), the shuffle that packs
// the other bytes to the front, in order.
struct packTable {
    alignas(8) unsigned char order[256][8];

    constexpr packTable() : order() {
        for (unsigned crs = 0; crs < 256; ++crs) {
            unsigned kept = 0;
            for (unsigned i = 0; i < 8; ++i) {
                if ((crs & 1u << i) == 0) {
                    order[crs][kept++] = static_cast<unsigned char>(i);
                }
            }
            for (; kept < 8; ++kept) {
                order[crs][kept] = 0x80;
            }
        }
    }
};

constexpr packTable packs;

} // namespace

SEARCH_TARGET unsigned char* copyTextModeAvx2(unsigned char* out, const unsigned char* in,
                                              const unsigned char* end, bool* ended) {
    while (end - in >= 32) {
        __m256i b = avx2::at(in);
        if (_mm256_movemask_epi8(avx2::is(b, 0x1A)) != 0) {
            break;
        }
        auto crs = static_cast<unsigned>(_mm256_movemask_epi8(avx2::is(b, '\r')));
        // Eight bytes at a time, the carriage returns are packed out by a shuffle from the table,
        // with no branch on where they lie.
        for (int group = 0; group < 4; ++group) {
            unsigned these = crs >> (8 * group) & 0xFF;
            __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * group));
            __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packs.order[these]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
            out += 8 - __builtin_popcount(these);
        }
        in += 32;
    }
    return copyTextModePlain(out, in, end, ended);
}
