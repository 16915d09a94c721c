// What the searches of the vector forms look for in a window of 64 bytes, and text mode over
// whole windows, written once for every vector width. Included inside the namespace of a form's
// primitives (primitives_*.h), after them and after scan_rules.h: they give `width`, the types
// `bytes` and `mask`, `bits`, which makes the masks of 64 bytes a map with bit i for byte i, and
// `any`. Each map may read the byte after its 64.

constexpr int masksPerWindow = 64 / width;

VECTOR_TARGET inline bytes at(const unsigned char* p) {
    bytes b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

// The bytes of `b` equal to `c`.
VECTOR_TARGET inline mask is(bytes b, unsigned char c) {
    return mask(b == c);
}

// What code waits for in the vector at `p`: a slash that opens a comment, a double quote, or a
// 'c' that the next byte may carry on into the keyword (an 'l', a 'c' or a slash).
VECTOR_TARGET inline mask codeEventsAt(const unsigned char* p) {
    bytes b = at(p);
    bytes next = at(p + 1);
    mask nextSlash = is(next, '/');
    mask opens = is(b, '/') & (nextSlash | is(next, '*'));
    mask carried = is(next, 'l') | is(next, 'c') | nextSlash;
    return opens | is(b, '"') | (is(b, 'c') & carried);
}

VECTOR_TARGET inline mask lineFeedsAt(const unsigned char* p) {
    return is(at(p), '\n');
}

VECTOR_TARGET inline mask quotesAt(const unsigned char* p) {
    return is(at(p), '"');
}

// The asterisk of each asterisk and slash.
VECTOR_TARGET inline mask commentEndsAt(const unsigned char* p) {
    return is(at(p), '*') & is(at(p + 1), '/');
}

VECTOR_TARGET inline mask carriageReturnsAt(const unsigned char* p) {
    return is(at(p), carriageReturn);
}

VECTOR_TARGET inline mask endsOfTextAt(const unsigned char* p) {
    return is(at(p), endOfText);
}

VECTOR_TARGET inline mask textModeBytesAt(const unsigned char* p) {
    bytes b = at(p);
    return is(b, carriageReturn) | is(b, endOfText);
}

template <mask (*classify)(const unsigned char*), std::size_t... k>
VECTOR_TARGET inline std::uint64_t mapOf(const unsigned char* p, std::index_sequence<k...>) {
    return bits(classify(p + k * width)...);
}

// The map of `classify` over the 64 bytes at `p`.
template <mask (*classify)(const unsigned char*)>
VECTOR_TARGET inline std::uint64_t map(const unsigned char* p) {
    return mapOf<classify>(p, std::make_index_sequence<masksPerWindow>());
}

template <mask (*classify)(const unsigned char*), std::size_t... k>
VECTOR_TARGET inline bool anyOf(const unsigned char* p, std::index_sequence<k...>) {
    return any((classify(p + k * width) | ...));
}

// Whether `classify` marks any of the 64 bytes at `p`, without making their map.
template <mask (*classify)(const unsigned char*)>
VECTOR_TARGET inline bool anyIn(const unsigned char* p) {
    return anyOf<classify>(p, std::make_index_sequence<masksPerWindow>());
}

VECTOR_TARGET inline std::uint64_t codeEvents(const unsigned char* p) {
    return map<codeEventsAt>(p);
}

VECTOR_TARGET inline std::uint64_t lineFeeds(const unsigned char* p) {
    return map<lineFeedsAt>(p);
}

VECTOR_TARGET inline std::uint64_t quotes(const unsigned char* p) {
    return map<quotesAt>(p);
}

VECTOR_TARGET inline std::uint64_t commentEnds(const unsigned char* p) {
    return map<commentEndsAt>(p);
}

// Bytes looked at in one step of the text-mode search.
constexpr int textModeStep = 4 * width;

// Whether the step at `p` may hold a carriage return or an end-of-text byte: whether any byte
// lies in 0x0D to 0x1A, the range between the two, which text seldom holds otherwise.
VECTOR_TARGET inline bool mayHoldTextModeByte(const unsigned char* p) {
    static_assert(carriageReturn < endOfText);
    // How far each byte lies above 0x0D, the bytes below it wrapping round to the top.
    bytes d0 = at(p) - carriageReturn;
    bytes d1 = at(p + width) - carriageReturn;
    bytes d2 = at(p + 2 * width) - carriageReturn;
    bytes d3 = at(p + 3 * width) - carriageReturn;
    bytes low = d0 < d1 ? d0 : d1;
    bytes high = d2 < d3 ? d2 : d3;
    return any(mask((low < high ? low : high) <= endOfText - carriageReturn));
}

// The first carriage return or end-of-text byte of the step at `p`, or null when the range test
// let through a byte between the two. Out of line, so that the search's loop keeps no vector for
// it and takes its bytes straight from memory.
[[gnu::noinline]] VECTOR_TARGET const unsigned char* textModeByteOfStep(const unsigned char* p) {
    for (const unsigned char* window = p; window < p + textModeStep; window += 64) {
        if (std::uint64_t m = map<textModeBytesAt>(window); m != 0) {
            return window + __builtin_ctzll(m);
        }
    }
    return nullptr;
}

// The first carriage return or end-of-text byte at or after `p`, or `end`; reads up to 127
// bytes past `end`.
VECTOR_TARGET inline const unsigned char* findTextModeByte(const unsigned char* p,
                                                           const unsigned char* end) {
    for (; p < end; p += textModeStep) {
        if (__builtin_expect(!mayHoldTextModeByte(p), 1)) {
            continue;
        }
        if (const unsigned char* hit = textModeByteOfStep(p)) {
            return hit < end ? hit : end;
        }
    }
    return end;
}

// The 64 bytes at `in` less those that `crs` marks, written to `out`: over each mark, in turn,
// goes what follows it. Writes up to 64 bytes past the end of the copy.
VECTOR_TARGET inline unsigned char* dropByMoves(unsigned char* out, const unsigned char* in,
                                                std::uint64_t crs) {
    std::memcpy(out, in, 64);
    unsigned removed = 0;
    for (; crs != 0; crs &= crs - 1, ++removed) {
        auto k = static_cast<unsigned>(__builtin_ctzll(crs));
        std::memcpy(out + k - removed, in + k + 1, 64);
    }
    return out + 64 - removed;
}

// Text mode a window at a time, each window's carriage returns dropped by `drop`; the window
// that holds an end-of-text byte, and the bytes after the last whole window, go by the plain
// copy.
template <unsigned char* (*drop)(unsigned char*, const unsigned char*, std::uint64_t)>
VECTOR_TARGET inline unsigned char* copyTextMode(unsigned char* out, const unsigned char* in,
                                                 const unsigned char* end, bool* ended) {
    while (end - in >= 64) {
        if (anyIn<endsOfTextAt>(in)) {
            break;
        }
        out = drop(out, in, map<carriageReturnsAt>(in));
        in += 64;
    }
    return copyTextModePlain(out, in, end, ended);
}
