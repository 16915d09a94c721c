// The listing: roots in table order, each followed by its subtree, one tab per generation, on a
// cleared console, then the key wait.

#include "report/hierarchy.h"

#include "extract/class_table.h"
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

// What `shield` gathers before it hands it to its file, so that a long name is never held twice.
constexpr std::size_t shieldPiece = 1 << 16;

void handOn(std::string& shown, std::FILE* out) {
    if (out != nullptr && shown.size() >= shieldPiece) {
        std::fwrite(shown.data(), 1, shown.size(), out);
        shown.clear();
    }
}

// Appends `text` to `shown` as a terminal may be shown it; with `out`, every piece of it goes
// to `out` as soon as it is ready, and only the rest is left in `shown`.
void shield(std::string_view text, bool keepTabs, std::string& shown, std::FILE* out) {
    if (MB_CUR_MAX == 1) {
        for (unsigned char b : text) {
            shown += (keepTabs && b == '\t') || std::isprint(b) ? static_cast<char>(b) : '?';
            handOn(shown, out);
        }
        return;
    }
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size();) {
        wchar_t c;
        std::size_t n = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // One byte that starts no character; what follows is judged afresh.
            shown += '?';
            state = std::mbstate_t{};
            ++i;
            handOn(shown, out);
            continue;
        }
        n = n == 0 ? 1 : n;
        if ((keepTabs && c == L'\t') || (c != L'\0' && std::iswprint(static_cast<wint_t>(c)))) {
            shown.append(text.substr(i, n));
        } else {
            shown.append(n, '?');
        }
        i += n;
        handOn(shown, out);
    }
}

} // namespace

std::string shieldedText(std::string_view text, bool keepTabs) {
    std::string shown;
    shown.reserve(text.size());
    shield(text, keepTabs, shown, nullptr);
    return shown;
}

namespace {

void noteError(listing& l) {
    if (l.firstError == 0 && std::ferror(l.out)) {
        l.firstError = errno != 0 ? errno : EIO;
    }
}

void writeLine(listing& l, const std::string& name) {
    // A console that the platform writes in characters gets the line from it.
    if (l.shieldControls && l.out == stdout) {
        int shown = writeConsoleLine(l.depth, name.data(), name.size());
        if (shown < 0 && l.firstError == 0) {
            l.firstError = errno != 0 ? errno : EIO;
        }
        if (shown != 0) {
            return;
        }
    }
    for (int i = 0; i < l.depth; ++i) {
        std::fputc('\t', l.out);
    }
    if (l.shieldControls) {
        std::string shown;
        shield(name, true, shown, l.out);
        std::fwrite(shown.data(), 1, shown.size(), l.out);
    } else {
        std::fwrite(name.data(), 1, name.size(), l.out);
    }
    std::fputc('\n', l.out);
    if (l.flushEachLine) {
        std::fflush(l.out);
    }
    noteError(l);
}

} // namespace

// An entry with an empty name would have every root as a child, itself included, so it is
// neither listed nor searched for children.
void showChildren(listing& l, int parent) {
    const std::string& parentName = classTable[parent].className;
    for (int j = 0; j <= lastIndex; ++j) {
        if (classTable[j].baseName == parentName && !classTable[j].className.empty()) {
            ++l.depth;
            writeLine(l, classTable[j].className);
            showChildren(l, j);
            --l.depth;
        }
    }
}

void writeHierarchy(listing& l) {
    for (int i = 0; i <= lastIndex; ++i) {
        if (classTable[i].baseName.empty() && !classTable[i].className.empty()) {
            l.depth = 0;
            writeLine(l, classTable[i].className);
            showChildren(l, i);
        }
    }
}

bool showHierarchy(const std::string& notice) {
    bool terminal = outputIsTerminal();
    clearConsole();
    listing l{stdout, terminal, terminal};
    errno = 0;
    writeHierarchy(l);
    if (std::fflush(stdout) != 0 && l.firstError == 0) {
        l.firstError = errno != 0 ? errno : EIO;
    }
    if (l.firstError == 0 && std::ferror(stdout)) {
        l.firstError = EIO;
    }
    if (l.firstError == ENOMEM) {
        stopForLackOfMemory();
    }
    std::fputs(notice.c_str(), stderr);
    if (l.firstError != 0) {
        std::fprintf(stderr, "classtree: cannot write the listing: %s\n",
                     std::strerror(l.firstError));
    }
    if (tableOverflowed()) {
        std::fprintf(stderr,
                     "classtree: the class table is full (%d names); later names were left out\n",
                     tableCapacity);
    }
    waitForKey();
    return l.firstError == 0;
}
