// Compiled terminfo entries: the legacy format (magic 0432, 16-bit numbers), the one with 32-bit
// numbers (magic 01036), and ncurses' extended capabilities after the string table, where E3 and
// the bracketed-paste strings are. Every count, size and offset is checked against the bytes
// there are, so that a damaged or hostile file is no entry at all.

#include "platform/terminal_entry.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t largestLegacyEntry = 4096;
constexpr int legacyMagic = 0432;
constexpr int wideNumbersMagic = 01036;

// Places in the standard sections, in the order of <term.h>.
constexpr std::size_t genericFlag = 6;
constexpr std::size_t hardCopyFlag = 7;
constexpr std::size_t clearString = 5;

// The only negative values a number or an offset may have.
constexpr long absent = -1;
constexpr long cancelled = -2;
constexpr unsigned char cancelledFlag = 0376;

const char* const defaultDirectories[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

struct byteReader {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at;
};

// The next `count` bytes, or false when the entry ends before them.
bool take(byteReader& r, std::size_t count, const unsigned char** part) {
    if (count > r.size - r.at) {
        return false;
    }
    *part = r.bytes + r.at;
    r.at += count;
    return true;
}

// Skips the byte that puts the next short integer on an even position.
bool alignToShort(byteReader& r) {
    const unsigned char* pad;
    return r.at % 2 == 0 || take(r, 1, &pad);
}

long shortAt(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

long numberAt(const unsigned char* p, std::size_t width) {
    if (width == 2) {
        return shortAt(p);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

// Header counts and sizes, none of which may be negative.
bool readCounts(byteReader& r, std::size_t* counts, std::size_t n) {
    const unsigned char* header;
    if (!take(r, 2 * n, &header)) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        long value = shortAt(header + 2 * i);
        if (value < 0) {
            return false;
        }
        counts[i] = static_cast<std::size_t>(value);
    }
    return true;
}

bool takeFlags(byteReader& r, std::size_t count, const unsigned char** flags) {
    if (!take(r, count, flags)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char f = (*flags)[i];
        if (f != 0 && f != 1 && f != cancelledFlag) {
            return false;
        }
    }
    return true;
}

bool takeNumbers(byteReader& r, std::size_t count, std::size_t width) {
    const unsigned char* numbers;
    if (!take(r, count * width, &numbers)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (numberAt(numbers + i * width, width) < cancelled) {
            return false;
        }
    }
    return true;
}

// What both sections hold first: the flags, then on an even position the numbers, then the
// offsets of the string values.
bool takeCapabilities(byteReader& r, std::size_t flagCount, std::size_t numberCount,
                      std::size_t stringCount, std::size_t width, const unsigned char** flags,
                      const unsigned char** offsets) {
    return takeFlags(r, flagCount, flags) && alignToShort(r) &&
           takeNumbers(r, numberCount, width) && take(r, 2 * stringCount, offsets);
}

// Whether each of `count` offsets is absent, cancelled (where `mayLack`), or the start of a
// string that ends with a NUL within the table. `present` counts the strings and `end` is where
// the one that ends last ends.
bool offsetsValid(const unsigned char* offsets, std::size_t count, const unsigned char* table,
                  std::size_t tableSize, bool mayLack, std::size_t* present, std::size_t* end) {
    *present = 0;
    *end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        long offset = shortAt(offsets + 2 * i);
        if (offset == absent || offset == cancelled) {
            if (!mayLack) {
                return false;
            }
            continue;
        }
        if (offset < 0 || static_cast<std::size_t>(offset) >= tableSize) {
            return false;
        }
        auto start = static_cast<std::size_t>(offset);
        const void* nul = std::memchr(table + start, 0, tableSize - start);
        if (nul == nullptr) {
            return false;
        }
        std::size_t after =
            static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - table) + 1;
        *end = after > *end ? after : *end;
        ++*present;
    }
    return true;
}

// String `i` of a section whose offsets passed offsetsValid; empty where there is none.
std::string stringAt(const unsigned char* offsets, std::size_t i, const unsigned char* table) {
    long offset = shortAt(offsets + 2 * i);
    if (offset < 0) {
        return {};
    }
    return reinterpret_cast<const char*>(table + offset);
}

// The extended capabilities: a header of five counts, the flags, the numbers, the offsets of the
// string values, the offsets of every capability's name (flags, numbers, then strings), and one
// table of the values followed by the names, which ends the entry.
bool readExtended(byteReader& r, std::size_t width, terminalEntry* entry) {
    std::size_t counts[5];
    const unsigned char* flags;
    const unsigned char* valueOffsets;
    const unsigned char* nameOffsets;
    const unsigned char* table;
    if (!readCounts(r, counts, 5)) {
        return false;
    }
    auto [flagCount, numberCount, stringCount, tableStrings, tableSize] = counts;
    std::size_t nameCount = flagCount + numberCount + stringCount;
    if (!takeCapabilities(r, flagCount, numberCount, stringCount, width, &flags, &valueOffsets) ||
        !take(r, 2 * nameCount, &nameOffsets) || !take(r, tableSize, &table) || r.at != r.size) {
        return false;
    }
    std::size_t values;
    std::size_t valuesEnd;
    std::size_t names;
    std::size_t namesEnd;
    if (!offsetsValid(valueOffsets, stringCount, table, tableSize, true, &values, &valuesEnd) ||
        !offsetsValid(nameOffsets, nameCount, table + valuesEnd, tableSize - valuesEnd, false,
                      &names, &namesEnd) ||
        tableStrings != values + names) {
        return false;
    }
    struct {
        const char* name;
        std::string* value;
    } wanted[] = {{"E3", &entry->eraseScrollback},
                  {"BE", &entry->pasteOn},
                  {"BD", &entry->pasteOff},
                  {"PS", &entry->pasteStart},
                  {"PE", &entry->pasteEnd}};
    for (std::size_t i = 0; i < stringCount; ++i) {
        std::string name = stringAt(nameOffsets, flagCount + numberCount + i, table + valuesEnd);
        for (auto& w : wanted) {
            if (name == w.name && w.value->empty()) {
                *w.value = stringAt(valueOffsets, i, table);
            }
        }
    }
    return true;
}

// Reads the plain file at `path` into `buffer`, whose size bounds what is read; false when it is
// something else or cannot be read. A FIFO or a device is never read, nor waited for.
bool readEntryFile(const std::string& path, std::vector<unsigned char>& buffer, std::size_t* size) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    *size = 0;
    while (ok && *size < buffer.size()) {
        ssize_t n = read(fd, buffer.data() + *size, buffer.size() - *size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        *size += static_cast<std::size_t>(n);
    }
    close(fd);
    return ok;
}

void addDirectory(std::vector<std::string>& dirs, const std::string& dir) {
    for (const std::string& d : dirs) {
        if (d == dir) {
            return;
        }
    }
    dirs.push_back(dir);
}

void addDefaultDirectories(std::vector<std::string>& dirs) {
    for (const char* d : defaultDirectories) {
        addDirectory(dirs, d);
    }
}

} // namespace

bool parseTerminalEntry(const unsigned char* bytes, std::size_t size, terminalEntry* entry) {
    byteReader r{bytes, size, 0};
    const unsigned char* magic;
    if (!take(r, 2, &magic)) {
        return false;
    }
    std::size_t width = shortAt(magic) == legacyMagic        ? 2
                        : shortAt(magic) == wideNumbersMagic ? 4
                                                             : 0;
    if (width == 0 || size > (width == 2 ? largestLegacyEntry : largestTerminalEntry)) {
        return false;
    }
    std::size_t counts[5];
    const unsigned char* names;
    const unsigned char* flags;
    const unsigned char* offsets;
    const unsigned char* table;
    if (!readCounts(r, counts, 5)) {
        return false;
    }
    auto [namesSize, flagCount, numberCount, stringCount, tableSize] = counts;
    std::size_t strings;
    std::size_t stringsEnd;
    // The names' one NUL ends their section.
    if (namesSize == 0 || !take(r, namesSize, &names) ||
        std::memchr(names, 0, namesSize) != names + namesSize - 1 ||
        !takeCapabilities(r, flagCount, numberCount, stringCount, width, &flags, &offsets) ||
        !take(r, tableSize, &table) ||
        !offsetsValid(offsets, stringCount, table, tableSize, true, &strings, &stringsEnd)) {
        return false;
    }
    terminalEntry found;
    found.generic = flagCount > genericFlag && flags[genericFlag] == 1;
    found.hardCopy = flagCount > hardCopyFlag && flags[hardCopyFlag] == 1;
    if (stringCount > clearString) {
        found.clear = stringAt(offsets, clearString, table);
    }
    // The extended part starts on an even position; an entry may end before it, or with the
    // byte that would align it.
    if (r.at < r.size && r.at % 2 != 0) {
        ++r.at;
    }
    if (r.at < r.size && !readExtended(r, width, &found)) {
        return false;
    }
    *entry = std::move(found);
    return true;
}

std::vector<std::string> terminfoDirectories(const char* terminfo, const char* home,
                                             const char* terminfoDirs) {
    std::vector<std::string> dirs;
    if (terminfo != nullptr && *terminfo != '\0') {
        addDirectory(dirs, terminfo);
    }
    if (home != nullptr && *home != '\0') {
        addDirectory(dirs, std::string(home) + "/.terminfo");
    }
    if (terminfoDirs != nullptr && *terminfoDirs != '\0') {
        // An empty element stands for the default directories.
        for (const char* p = terminfoDirs;; ++p) {
            const char* colon = std::strchr(p, ':');
            std::string dir = colon == nullptr ? std::string(p) : std::string(p, colon);
            if (dir.empty()) {
                addDefaultDirectories(dirs);
            } else {
                addDirectory(dirs, dir);
            }
            if (colon == nullptr) {
                break;
            }
            p = colon;
        }
    }
    addDefaultDirectories(dirs);
    return dirs;
}

bool findTerminalEntry(const char* term, terminalEntry* entry) {
    // Only a plain file name: the type must not make the path lead anywhere else.
    if (term == nullptr || *term == '\0' || std::strchr(term, '/') != nullptr ||
        std::strcmp(term, ".") == 0 || std::strcmp(term, "..") == 0) {
        return false;
    }
    static const char hexDigits[] = "0123456789abcdef";
    auto first = static_cast<unsigned char>(term[0]);
    // Under its first character, or under that character's code in hexadecimal, as systems
    // whose file names ignore case keep them.
    const std::string leaves[] = {std::string(1, term[0]) + "/" + term,
                                  std::string{hexDigits[first >> 4], hexDigits[first & 15]} + "/" +
                                      term};
    std::vector<unsigned char> buffer(largestTerminalEntry + 1);
    for (const std::string& dir : terminfoDirectories(std::getenv("TERMINFO"), std::getenv("HOME"),
                                                      std::getenv("TERMINFO_DIRS"))) {
        for (const std::string& leaf : leaves) {
            std::size_t size;
            if (readEntryFile(dir + "/" + leaf, buffer, &size) &&
                parseTerminalEntry(buffer.data(), size, entry)) {
                return true;
            }
        }
    }
    return false;
}
