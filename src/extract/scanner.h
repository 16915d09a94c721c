#pragma once

struct scanForm;

// Scans one source file of the current directory and records its class declarations.
// `listedAsPlainFile` is handed to openSource: the walk knows it from the file's listing.
void scanSource(const char* fileName, bool listedAsPlainFile = false);

// The same by `form`, which this processor must run.
void scanSource(const scanForm& form, const char* fileName, bool listedAsPlainFile = false);
