// Long names and base clauses kept in pieces, so that none is ever held twice over.

#include "extract/field_text.h"

#include <algorithm>
#include <utility>

void fieldText::appendToPieces(const char* data, std::size_t size) {
    while (size > 0) {
        if (pieces.empty() || pieces.back().size() == pieceSize) {
            pieces.emplace_back();
            pieces.back().reserve(pieceSize);
        }
        std::string& last = pieces.back();
        std::size_t n = std::min(size, pieceSize - last.size());
        last.append(data, n);
        data += n;
        size -= n;
    }
}

std::string& fieldText::text() {
    if (pieces.empty()) {
        return head;
    }
    std::size_t total = head.size();
    for (const std::string& piece : pieces) {
        total += piece.size();
    }
    std::string whole;
    whole.reserve(total);
    whole.append(head);
    // Each piece is let go as soon as it has been copied, so the text is held about once.
    for (std::string& piece : pieces) {
        whole.append(piece);
        std::string().swap(piece);
    }
    pieces.clear();
    head.swap(whole);
    return head;
}

void fieldText::clear() {
    if (head.capacity() > headLimit) {
        std::string().swap(head);
    }
    head.clear();
    pieces.clear();
}
