// Writes one of the benchmark trees: the same bytes, names and layout on every run.

#include "source_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Bumped whenever the bytes of any tree change, so that stale trees get rebuilt.
constexpr int corpusVersion = 2;
// The same for the tree of installed headers, whose bytes also depend on what is installed.
constexpr int realVersion = 1;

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

// The tree of real code: C++ headers installed on this machine, copied until it holds 200 MB
// ("real4": 50 MB, its first quarter). Only regular files are taken, in sorted order, so the
// same headers make the same tree.
constexpr std::uint64_t realBytes = 200'000'000;
const char* const includeRoot = "/usr/include";

bool isCppRoot(const std::filesystem::path& relative) {
    std::string first = relative.begin()->string();
    return first == "c++" || first == "gtest" || first == "gmock" || first == "benchmark" ||
           first == "boost" || (first.starts_with("llvm-") && !first.starts_with("llvm-c-")) ||
           (std::distance(relative.begin(), relative.end()) > 2 &&
            std::next(relative.begin())->string() == "c++"); // the multiarch c++ directory
}

bool hasCppExtension(const std::filesystem::path& p) {
    std::string e = p.extension().string();
    return e == ".hpp" || e == ".hh" || e == ".hxx" || e == ".tcc" || e == ".ipp" || e == ".cpp" ||
           e == ".cc" || e == ".cxx";
}

struct realFile {
    std::filesystem::path from;
    std::filesystem::path to; // relative, with a name that the walk selects
    std::uint64_t size;
};

// The name with its dots turned into underscores and an extension the walk selects.
std::string selectedName(const std::filesystem::path& p) {
    std::string e = p.extension().string();
    bool source = e == ".cpp" || e == ".cc" || e == ".cxx";
    std::string name = p.filename().string();
    for (char& ch : name) {
        if (ch == '.') {
            ch = '_';
        }
    }
    return name + (source ? ".CPP" : ".H");
}

std::vector<realFile> realSources() {
    namespace fs = std::filesystem;
    std::vector<realFile> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(includeRoot, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) {
            continue;
        }
        fs::path relative = it->path().lexically_relative(includeRoot);
        if (!isCppRoot(relative) && !hasCppExtension(relative)) {
            continue;
        }
        fs::path to = relative.parent_path() / selectedName(relative);
        files.push_back({it->path(), to, static_cast<std::uint64_t>(it->file_size(ec))});
    }
    std::sort(files.begin(), files.end(),
              [](const realFile& a, const realFile& b) { return a.to < b.to; });
    // Two sources that come to the same name: the first is kept.
    files.erase(std::unique(files.begin(), files.end(),
                            [](const realFile& a, const realFile& b) { return a.to == b.to; }),
                files.end());
    return files;
}

std::string realFingerprint(const std::vector<realFile>& files) {
    std::uint64_t bytes = 0;
    for (const realFile& f : files) {
        bytes += f.size;
    }
    return std::to_string(files.size()) + " headers, " + std::to_string(bytes) + " bytes";
}

// Copies of the sources, each in a directory of its own, until the tree holds `bytes`.
void makeReal(counter& made, const std::vector<realFile>& files, std::uint64_t bytes) {
    namespace fs = std::filesystem;
    if (files.empty()) {
        std::fputs("classtree_corpus: no C++ headers found in /usr/include\n", stderr);
        std::exit(1);
    }
    for (int copy = 0; made.bytes < bytes; ++copy) {
        fs::path top = "Copy" + std::to_string(copy);
        for (std::size_t i = 0; i < files.size() && made.bytes < bytes; ++i) {
            const realFile& f = files[i];
            std::ifstream in(f.from, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            fs::path to = top / f.to;
            fs::create_directories(to.parent_path());
            writeFile(to.string(), text.str());
            made.bytes += text.str().size();
            ++made.files;
        }
    }
}

int usage() {
    std::fputs("usage: classtree_corpus large|large4|small|deep|real|real4 DIR\n"
               "       classtree_corpus --version [real]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("classtree_corpus %d\n", corpusVersion);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--version") == 0 &&
        std::strncmp(argv[2], "real", 4) == 0) {
        std::printf("classtree_corpus real %d: %s\n", realVersion,
                    realFingerprint(realSources()).c_str());
        return 0;
    }
    if (argc != 3) {
        return usage();
    }
    std::string_view kind = argv[1];
    if (kind != "large" && kind != "large4" && kind != "small" && kind != "deep" &&
        kind != "real" && kind != "real4") {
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
    } else if (kind == "deep") {
        makeDeep(made);
    } else {
        makeReal(made, realSources(), kind == "real" ? realBytes : realBytes / 4);
    }
    std::printf("%s: %llu files, %llu bytes\n", argv[1],
                static_cast<unsigned long long>(made.files),
                static_cast<unsigned long long>(made.bytes));
    return 0;
}
