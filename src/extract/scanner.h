#pragma once

#include <string_view>

// Scans one source file of the current directory and records its class declarations.
// `listedAsPlainFile` is handed to openSource: the walk knows it from the file's listing.
void scanSource(const char* fileName, bool listedAsPlainFile = false);

// Scans an in-memory text by the same rules, as if it were a file's raw bytes.
void scanText(std::string_view text);
