#pragma once

// The first byte at or after `p` that the scanner must look at while no keyword match is under
// way: a slash, a double quote, or a 'c' that may begin "class " (its fifth byte is 's' and its
// sixth a space, both before `end`). Returns `end` when there is none.
const unsigned char* findEvent(const unsigned char* p, const unsigned char* end);

// The first "*/" that lies wholly at or after `p` and before `end`: the address of its asterisk,
// or `end` when there is none.
const unsigned char* findCommentEnd(const unsigned char* p, const unsigned char* end);

// The first carriage return or 0x1A at or after `p`, or `end` when there is none.
const unsigned char* findTextModeByte(const unsigned char* p, const unsigned char* end);
