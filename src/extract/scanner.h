#pragma once

#include <string_view>

// Scans one source file of the current directory and records its class declarations.
void scanSource(const char* fileName);

// Scans an in-memory text by the same rules, as if it were a file's raw bytes.
void scanText(std::string_view text);

// Whether the vector form of the scan runs; set when the processor has one. Tests turn it off
// to compare the vector form with the plain scan.
extern bool useVectorInstructions;
