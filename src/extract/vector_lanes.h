// The vector types of a form, for its `width` in bytes; included inside the namespace of the
// form's primitives, right after `width`.

typedef unsigned char bytes __attribute__((vector_size(width)));
// A comparison's result, -1 in each byte that holds and 0 in the others, held in lanes of 64
// bits, so that the compiler combines masks by plain bitwise operations.
typedef long long mask __attribute__((vector_size(width)));
