#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A small generator with a fixed algorithm, so that every build makes the same bytes.
struct sequence {
    std::uint64_t state;

    std::uint64_t next();
    // A number in [0, bound).
    std::size_t below(std::size_t bound);
    // True with probability percent / 100.
    bool chance(unsigned percent);
};

struct fileShape {
    std::size_t size; // the text is cut at the first item boundary past this
    bool crlf;        // lines end in CR LF instead of LF
};

// The text of one generated source file: C++-like code with comments, strings and class
// declarations; `fileNumber` seeds it, so the same number always gives the same bytes.
std::string sourceText(std::uint64_t fileNumber, fileShape shape);

// Sizes and line ends of the files of the "large" tree, by file number.
fileShape largeFileShape(std::uint64_t fileNumber);
// Sizes and line ends of the files of the "small" and "deep" trees.
fileShape smallFileShape(std::uint64_t fileNumber);

enum class sampleKind {
    large, // files shaped as in the "large" tree
    small, // files shaped as in the "small" tree
    crlf,  // the "large" shapes, every line ending in CR LF
};

// The leading files of such a tree, as many as make at least `totalBytes`.
std::vector<std::string> sample(sampleKind kind, std::size_t totalBytes);
