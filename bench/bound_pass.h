// The bound's pass over the classification of the vector forms, written once for every width;
// included inside the namespace of a form's primitives, after vector_classify.h.

VECTOR_TARGET inline mask boundMarksAt(const unsigned char* p) {
    return codeEventsAt(p) | textModeBytesAt(p);
}

VECTOR_TARGET unsigned long long boundPass(const unsigned char* p, std::size_t n) {
    unsigned long long marked = 0;
    for (std::size_t i = 0; i < n; i += 64) {
        std::uint64_t m = map<boundMarksAt>(p + i);
        if (n - i < 64) {
            m &= (std::uint64_t{1} << (n - i)) - 1;
        }
        marked += m != 0;
    }
    return marked;
}
