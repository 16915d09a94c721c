#pragma once

#include <string_view>

// Scans one source file of the current directory and records its class declarations.
// `listedAsPlainFile` is handed to openSource: the walk knows it from the file's listing.
void scanSource(const char* fileName, bool listedAsPlainFile = false);

// Scans an in-memory text by the same rules, as if it were a file's raw bytes.
void scanText(std::string_view text);

// The forms of the scan: the plain scan, a character at a time, states the rules; the others
// are its vector forms, each for the processors that have its instructions.
enum class scanForm { plain, sse2, avx2, neon };

struct scanFormName {
    scanForm form;
    const char* name;
};

constexpr scanFormName scanForms[] = {{scanForm::plain, "plain"},
                                      {scanForm::sse2, "sse2"},
                                      {scanForm::avx2, "avx2"},
                                      {scanForm::neon, "neon"}};

// Whether this build, on this processor, can run `form`.
bool formRuns(scanForm form);

// The fastest form that runs here.
scanForm fastestForm();

// The form every scan uses: the fastest. Tests and benchmarks set others to compare them.
extern scanForm scanWith;
