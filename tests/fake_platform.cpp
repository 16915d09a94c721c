/*
 * Stands in for the platform layer with the in-memory tree in the global fake, so that code under
 * test walks and reads without touching the disk. Names are joined to fake.cwd and looked up in
 * the maps of fake, and a move into a directory just rewrites fake.cwd, which later enumerations,
 * opens and moves start from. Many calls also log themselves in fake.calls or fake.opened, from
 * which a test can check the order of a walk. Enumerations and open files keep pointers into those
 * maps, so resetFake belongs between walks, not inside one.
 */
#include "fake_platform.h"

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

fakeWorld fake;

void resetFake() {
    fake = fakeWorld{};
}

// The path is the directory that was current at opening; returnedTo compares it with fake.cwd to
// tell whether the walk came back.
struct enumeration {
    const fakeDir* dir;
    std::size_t next;
    std::string path;
};

namespace {

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parentOf(const std::string& dir) {
    std::size_t slash = dir.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// Resolves a path given relative to the current directory, "." and ".." included.
std::string resolve(const std::string& path) {
    // From /a, "../b/./c" goes to /, then to /b, stays there for the dot and ends at /b/c.
    std::string dir = !path.empty() && path[0] == '/' ? "/" : fake.cwd;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash, find gives npos and min makes that the end of the path; start
        // then passes the size and ends the loop.
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            dir = parentOf(dir);
        } else if (!part.empty() && part != ".") {
            dir = join(dir, part);
        }
        start = end + 1;
    }
    return dir;
}

bool moveTo(const std::string& dir) {
    auto found = fake.dirs.find(dir);
    if (found == fake.dirs.end() || found->second.cannotEnter) {
        return false;
    }
    fake.cwd = dir;
    return true;
}

struct openFile {
    const fakeFile* file;
    std::size_t delivered;
};
std::vector<openFile> openFiles;

} // namespace

void startPlatform() {}

void stopForLackOfMemory() {
    std::fputs("classtree: out of memory\n", stderr);
    std::exit(1);
}

enumeration* openEnumeration() {
    auto found = fake.dirs.find(fake.cwd);
    if (found == fake.dirs.end() || found->second.enumerationFails) {
        return nullptr;
    }
    return new enumeration{&found->second, 0, fake.cwd};
}

bool nextEntry(enumeration* e, dirEntry* entry) {
    // With failAfter at 2, entries 0 and 1 are given and the third call fails, with the same false
    // as at the end.
    if (e->next >= e->dir->entries.size() ||
        (e->dir->failAfter >= 0 && e->next >= static_cast<std::size_t>(e->dir->failAfter))) {
        return false;
    }
    const fakeEntry& f = e->dir->entries[e->next++];
    entry->name = f.name.c_str();
    entry->attributes = f.attributes;
    return true;
}

void closeEnumeration(enumeration* e) {
    delete e;
}

bool returnedTo(const enumeration* e) {
    return fake.cwd == e->path;
}

bool currentDirectoryRemoved() {
    auto found = fake.dirs.find(fake.cwd);
    return found != fake.dirs.end() && found->second.removed;
}

bool holdWalkStart() {
    fake.walkStart = fake.cwd;
    return !fake.cannotHoldStart;
}

bool returnToWalkStart() {
    fake.calls.push_back("return to start");
    fake.cwd = fake.walkStart;
    return true;
}

void releaseWalkStart() {
    fake.walkStart.clear();
}

const char* startArgument(int argc, char** argv) {
    return argc > 1 ? argv[1] : nullptr;
}

int changeDirectory(const char* path) {
    fake.calls.push_back(std::string("chdir ") + path);
    // An empty path would otherwise resolve to the current directory and succeed.
    if (*path == '\0') {
        return ENOENT;
    }
    std::string to = resolve(path);
    if (fake.files.count(to) != 0) {
        return ENOTDIR;
    }
    auto found = fake.dirs.find(to);
    if (found == fake.dirs.end()) {
        return ENOENT;
    }
    return moveTo(to) ? 0 : EACCES;
}

bool enterDirectory(const char* name) {
    fake.calls.push_back(std::string("enter ") + name);
    std::string path = join(fake.cwd, name);
    auto found = fake.dirs.find(path);
    // An enterLimit of 1 lets the first attempt pass and lowers it to 0, so the second is refused.
    if (found != fake.dirs.end() && found->second.enterLimit >= 0 &&
        found->second.enterLimit-- == 0) {
        return false;
    }
    return std::strchr(name, '/') == nullptr && moveTo(path);
}

bool leaveDirectory() {
    fake.calls.push_back("leave");
    auto found = fake.dirs.find(fake.cwd);
    // A leaveTo takes the place of the parent, and the move still reports success; returnedTo is
    // what shows the difference.
    fake.cwd = found != fake.dirs.end() && !found->second.leaveTo.empty() ? found->second.leaveTo
                                                                          : parentOf(fake.cwd);
    return true;
}

sourceHandle openSource(const char* name, std::uint64_t* size, bool listedAsPlainFile) {
    std::string path = join(fake.cwd, name);
    fake.opened.push_back(path);
    if (listedAsPlainFile) {
        fake.openedAsListedPlainFiles.push_back(path);
    }
    auto found = fake.files.find(path);
    if (found == fake.files.end()) {
        return noSource;
    }
    *size = found->second.sizeAtOpening >= 0
                ? static_cast<std::uint64_t>(found->second.sizeAtOpening)
                : found->second.content.size();
    // The handle is the index in openFiles, which closeSource does not shrink, so a handle is not
    // given out twice.
    openFiles.push_back({&found->second, 0});
    return static_cast<sourceHandle>(openFiles.size() - 1);
}

long readSource(sourceHandle file, unsigned char* buffer, std::size_t size) {
    openFile& f = openFiles.at(static_cast<std::size_t>(file));
    const std::string& content = f.file->content;
    if (f.file->errorAfter >= 0 && f.delivered >= static_cast<std::size_t>(f.file->errorAfter)) {
        return -1;
    }
    std::size_t limit = content.size();
    if (f.file->errorAfter >= 0) {
        limit = std::min(limit, static_cast<std::size_t>(f.file->errorAfter));
    }
    // What was delivered stays within the limit, so the subtraction cannot wrap. With errorAfter
    // 10 and 15 bytes of content, 10 are delivered before the -1.
    std::size_t n = std::min({size, fake.readChunk, limit - f.delivered});
    std::memcpy(buffer, content.data() + f.delivered, n);
    f.delivered += n;
    return static_cast<long>(n);
}

void closeSource(sourceHandle) {}

bool outputIsTerminal() {
    return false;
}

int writeConsoleLine(int, const char*, std::size_t) {
    return 0;
}

void clearConsole() {
    fake.calls.push_back("clear");
}

void waitForKey() {
    fake.calls.push_back("wait");
}
