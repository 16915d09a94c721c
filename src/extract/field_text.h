#pragma once

// The text of a declaration's name or base clause while it is read.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Short texts grow in one string. Past `headLimit` bytes a text is kept in pieces and joined
// once into storage of its exact size, so that however long it is it is never held twice over:
// growing one string would copy it, and for a moment hold it twice.
class fieldText {
  public:
    static constexpr std::size_t headLimit = 1 << 20;
    static constexpr std::size_t pieceSize = 1 << 20;

    void append(std::string_view text) {
        if (pieces.empty() && head.size() + text.size() <= headLimit) {
            head.append(text);
        } else {
            appendToPieces(text.data(), text.size());
        }
    }
    // The whole text in one string, which the caller may move from.
    std::string& text();
    // Empty again; the storage of a short text is kept for the next one.
    void clear();

  private:
    void appendToPieces(const char* data, std::size_t size);

    std::string head;
    std::vector<std::string> pieces;
};
