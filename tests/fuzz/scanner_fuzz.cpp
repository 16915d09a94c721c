// Bytes through every form of the scanner, as a file of the in-memory layer read whole and in
// pieces, each into a fresh class table checked against the plain scan, then through the
// listing; any broken rule of the table or the listing aborts.

#include "extract/class_table.h"
#include "extract/scan_forms.h"
#include "extract/scanner.h"
#include "fake_platform.h"
#include "report/hierarchy.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

using tableContents = std::vector<std::pair<std::string, std::string>>;

tableContents contents() {
    tableContents t;
    for (int i = 0; i <= lastIndex; ++i) {
        t.emplace_back(classTable[i].className, classTable[i].baseName);
    }
    return t;
}

// The input as a file delivered `chunk` bytes a read, scanned by `form`.
void scanAsFile(std::string_view input, std::size_t chunk, const scanForm& form) {
    resetFake();
    fake.files["/F.H"].content = std::string(input);
    fake.readChunk = chunk;
    reset();
    scanSource(form, "F.H");
}

// The listing is captured up to a bound no finite listing of the table can exceed.
struct capture {
    std::string text;
    std::size_t bound;
};

ssize_t captureWrite(void* cookie, const char* data, std::size_t size) {
    auto* c = static_cast<capture*>(cookie);
    if (c->text.size() + size > c->bound) {
        fail("the listing is longer than every entry once at the deepest indentation");
    }
    c->text.append(data, size);
    return static_cast<ssize_t>(size);
}

int indexOf(std::string_view name) {
    for (int i = 0; i <= lastIndex; ++i) {
        if (classTable[i].className == name) {
            return i;
        }
    }
    return -1;
}

// Generations from entry i up to a root; -1 when its bases never reach one.
int generations(int i) {
    for (int steps = 0; steps <= lastIndex; ++steps) {
        if (classTable[i].baseName.empty()) {
            return steps;
        }
        i = indexOf(classTable[i].baseName);
        if (i < 0) {
            return -1;
        }
    }
    return -1;
}

struct listingCheck {
    std::vector<std::string_view> lines;
    std::vector<int> depthOf;
    std::vector<int> path; // the entries of the lines that lead to the current one
    std::vector<bool> used;
    long budget = 1000000;

    // Whether lines from `at` on can each be one entry not listed before, at its own depth,
    // right below the nearest line one level up. A name may begin with tabs, so a line can
    // fit several entries; every choice is tried.
    bool fits(std::size_t at) {
        if (--budget < 0) {
            fail("the listing could not be matched to the table in time");
        }
        if (at == lines.size()) {
            return true;
        }
        std::string_view line = lines[at];
        for (int e = 0; e <= lastIndex; ++e) {
            int depth = depthOf[e];
            if (used[e] || depth < 0 || depth > static_cast<int>(path.size()) ||
                line.size() != static_cast<std::size_t>(depth) + classTable[e].className.size() ||
                line.substr(0, depth).find_first_not_of('\t') != std::string_view::npos ||
                line.substr(depth) != classTable[e].className) {
                continue;
            }
            if (depth > 0 && classTable[e].baseName != classTable[path[depth - 1]].className) {
                continue;
            }
            std::vector<int> saved = path;
            path.resize(depth);
            path.push_back(e);
            used[e] = true;
            if (fits(at + 1)) {
                return true;
            }
            used[e] = false;
            path = saved;
        }
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Every form that runs here, by every path, must record exactly what the plain scan of the
    // whole text records.
    scanAsFile(input, std::size_t{1} << 16, plainForm);
    tableContents expected = contents();
    bool expectedOverflow = tableOverflowed();
    std::size_t chunk = 1 + (size * 7919) % 67;
    for (const scanForm* form : scanForms()) {
        if (!runsHere(*form)) {
            continue;
        }
        for (std::size_t reads : {std::size_t{1} << 16, chunk, std::size_t{64}}) {
            scanAsFile(input, reads, *form);
            if (tableOverflowed() != expectedOverflow || contents() != expected) {
                std::fprintf(stderr, "form %s, reads of %zu bytes\n", form->name, reads);
                fail("a path of the scanner and the plain scan disagree");
            }
        }
    }

    if (lastIndex < -1 || lastIndex >= tableCapacity) {
        fail("lastIndex is outside the table");
    }
    std::size_t bound = 0;
    for (int i = 0; i <= lastIndex; ++i) {
        const cl& entry = classTable[i];
        for (int j = 0; j < i; ++j) {
            if (classTable[j].className == entry.className) {
                fail("two entries have the same name");
            }
        }
        for (const std::string* text : {&entry.className, &entry.baseName}) {
            if (text->find_first_of(std::string_view(" {;\n\r\x1a", 6)) != std::string::npos) {
                fail("a name holds a space, brace, semicolon, line feed, CR or 0x1A");
            }
        }
        if (!entry.baseName.empty() && !tableOverflowed() && indexOf(entry.baseName) < 0) {
            fail("a base has no entry of its own although the table had room");
        }
        bound += tableCapacity + entry.className.size() + 1;
    }

    capture out{std::string(), bound};
    cookie_io_functions_t io = {nullptr, captureWrite, nullptr, nullptr};
    std::FILE* f = fopencookie(&out, "w", io);
    if (f == nullptr) {
        return 0;
    }
    listing l{f, false, false};
    writeHierarchy(l);
    std::fclose(f);

    listingCheck check;
    std::string_view text = out.text;
    if (!text.empty() && text.back() != '\n') {
        fail("the listing does not end with a line end");
    }
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        check.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (check.lines.size() > static_cast<std::size_t>(lastIndex + 1)) {
        fail("more lines than entries");
    }
    for (int i = 0; i <= lastIndex; ++i) {
        check.depthOf.push_back(generations(i));
    }
    check.used.assign(lastIndex + 1, false);
    if (!check.fits(0)) {
        fail("a line is no entry below its parent at one tab more, or an entry is listed twice");
    }
    return 0;
}
