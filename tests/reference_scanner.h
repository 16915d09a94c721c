#pragma once

#include <string_view>

// A plain scanner that takes one character at a time, kept as the reference that the fast
// scanner is compared with. It reads `text` as a file's raw bytes.
void referenceScan(std::string_view text);
