#pragma once

#include <string_view>

// Scans one source file of the current directory and records its class declarations.
void scanSource(const char* fileName);

// Scans an in-memory text by the same rules, as if it were a file's raw bytes.
void scanText(std::string_view text);
