// Writes one of the benchmark trees: the same bytes, names and layout on every run.

#include "source_text.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bumped whenever the bytes of any tree change, so that stale trees get rebuilt.
constexpr int corpusVersion = 2;

constexpr std::array<std::string_view, 20> topNames = {
    "Core",  "Net",  "Gui",  "Db",   "Io",    "Util",  "Math",  "Audio", "Video",  "Print",
    "Fonts", "Imag", "Text", "Scrp", "Shell", "Tests", "Tools", "Drv",   "Config", "Help"};
constexpr std::array<std::string_view, 5> middleNames = {"Source", "Include", "Private", "Common",
                                                         "Extra"};
constexpr std::array<std::string_view, 4> leafNames = {"Base", "Parts", "Ui", "Support"};
constexpr std::array<std::string_view, 16> fileWords = {
    "Buffer", "Cache", "Client", "Record", "Index", "Chan", "Config", "Cursor",
    "Packet", "Sock",  "Stream", "Table",  "Value", "Vec",  "Widget", "Shape"};

[[noreturn]] void fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "classtree_corpus: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
    std::exit(1);
}

void enter(std::string_view name) {
    std::string s(name);
    if (mkdir(s.c_str(), 0755) != 0 && errno != EEXIST) {
        fail("cannot make directory", s);
    }
    if (chdir(s.c_str()) != 0) {
        fail("cannot enter directory", s);
    }
}

void leave() {
    if (chdir("..") != 0) {
        fail("cannot leave directory", "..");
    }
}

void writeFile(const std::string& name, const std::string& text) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        fail("cannot create", name);
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            fail("cannot write", name);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) {
        fail("cannot close", name);
    }
}

std::string_view extensionOf(std::uint64_t fileNumber) {
    sequence rnd{fileNumber ^ 0xE87ULL};
    std::size_t r = rnd.below(10);
    return r < 4 ? "H" : r < 9 ? "CPP" : "C";
}

std::string fileName(std::uint64_t fileNumber) {
    sequence rnd{fileNumber ^ 0xF11EULL};
    std::string name(fileWords[rnd.below(fileWords.size())]);
    name += fileWords[rnd.below(fileWords.size())];
    name += std::to_string(fileNumber);
    name += '.';
    name += extensionOf(fileNumber);
    return name;
}

struct counter {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

void writeLargeFiles(counter& made, int count) {
    for (int i = 0; i < count; ++i, ++made.files) {
        std::string text = sourceText(made.files, largeFileShape(made.files));
        writeFile(fileName(made.files), text);
        made.bytes += text.size();
    }
}

// 20 top directories of 400 files each; the quarter tree is the first five of them, so that
// it holds exactly the first quarter of the files, byte for byte.
void makeLarge(counter& made, std::size_t topCount) {
    for (std::size_t t = 0; t < topCount; ++t) {
        enter(topNames[t]);
        writeLargeFiles(made, 10);
        for (std::string_view middle : middleNames) {
            enter(middle);
            writeLargeFiles(made, 10);
            for (std::string_view leaf : leafNames) {
                enter(leaf);
                writeLargeFiles(made, 17);
                leave();
            }
            leave();
        }
        leave();
    }
}

void writeSmallFiles(counter& made, int count) {
    for (int i = 0; i < count; ++i, ++made.files) {
        std::string text = sourceText(made.files, smallFileShape(made.files));
        writeFile(fileName(made.files), text);
        made.bytes += text.size();
    }
}

// 1,000 directories of 100 files: 10 at the top, each with 99 subdirectories.
void makeSmall(counter& made) {
    for (int t = 0; t < 10; ++t) {
        enter("Lib" + std::to_string(t));
        writeSmallFiles(made, 100);
        for (int s = 0; s < 99; ++s) {
            enter("Unit" + std::to_string(s));
            writeSmallFiles(made, 100);
            leave();
        }
        leave();
    }
}

// One-letter names keep the deepest path under PATH_MAX for tools that open by full path.
void makeDeep(counter& made) {
    for (int level = 0; level < 2000; ++level, ++made.files) {
        enter("D");
        std::string text = sourceText(made.files, smallFileShape(made.files));
        writeFile("F." + std::string(extensionOf(made.files)), text);
        made.bytes += text.size();
    }
}

int usage() {
    std::fputs("usage: classtree_corpus large|large4|small|deep DIR\n"
               "       classtree_corpus --version\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("classtree_corpus %d\n", corpusVersion);
        return 0;
    }
    if (argc != 3) {
        return usage();
    }
    std::string_view kind = argv[1];
    if (kind != "large" && kind != "large4" && kind != "small" && kind != "deep") {
        return usage();
    }
    umask(022);
    enter(argv[2]);
    counter made;
    if (kind == "large") {
        makeLarge(made, topNames.size());
    } else if (kind == "large4") {
        makeLarge(made, topNames.size() / 4);
    } else if (kind == "small") {
        makeSmall(made);
    } else {
        makeDeep(made);
    }
    std::printf("%s: %llu files, %llu bytes\n", argv[1],
                static_cast<unsigned long long>(made.files),
                static_cast<unsigned long long>(made.bytes));
    return 0;
}
