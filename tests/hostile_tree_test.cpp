// The real binary on hostile trees and under hostile limits: deep, wide and changing trees, links,
// devices and FIFOs behind accepted names, random bytes, and bounds on memory, stack and reads.

#include "scratch.h"
#include "system_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Tests that bound memory or address space skip themselves when this is true, and the exact count
// of bytes read is loosened.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A file of `size` bytes that starts with `head`; the rest is a hole, read as NUL bytes.
void writeSparse(int dirFd, const char* name, const std::string& head, off_t size) {
    // O_TRUNC lets a file be written again under the same name, as the repeated attempts of
    // HostileFileRace do with BIG.H.
    int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, std::string("create ") + name);
    // A size below the length of the head is raised to it, so the head is not cut: the deepest
    // file of the 150000-level chain is asked for with size 0 and still keeps its 32 bytes.
    bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
              ftruncate(fd, std::max(size, static_cast<off_t>(head.size()))) == 0;
    close(fd);
    check(ok, std::string("write ") + name);
}

int openDir(int at, const char* name) {
    int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(fd >= 0, std::string("open ") + name);
    return fd;
}

// A chain of nested directories far deeper than PATH_MAX allows to name, so it is made and
// removed one level at a time through descriptors.
class directoryChain {
  public:
    static constexpr const char* levelName = "level-directory-of-a-deep-chain";
    static constexpr const char* fileName = "X.H";

    // Every level holds a file of `fileSize` bytes that starts with `headOf(level)` and, but
    // for the last, the next level.
    directoryChain(const std::string& topPath, int levelCount, off_t fileSize,
                   const std::function<std::string(int)>& headOf)
        : top(topPath), levels(levelCount) {
        // At most two descriptors are open on the way down, this level's and the next one's,
        // whatever the depth.
        int fd = openDir(AT_FDCWD, top.c_str());
        for (int i = 0; i < levels; ++i) {
            std::string head = headOf(i);
            // Empty files are left out where they would not be counted.
            if (fileSize > 0 || !head.empty()) {
                writeSparse(fd, fileName, head, fileSize);
            }
            if (i + 1 < levels) {
                check(mkdirat(fd, levelName, 0755) == 0, "mkdir level");
                int next = openDir(fd, levelName);
                close(fd);
                fd = next;
            }
        }
        close(fd);
    }

    // Goes down to the deepest level, then removes on the way back up. With three levels, depth is
    // 2 at the bottom, and the file there goes first, then the directory from its parent, until
    // depth 0 leaves just the top directory, which belongs to the caller. Failures are passed
    // over, since this is cleaning up.
    ~directoryChain() {
        int fd = openat(AT_FDCWD, top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int depth = 0;
        while (fd >= 0 && depth + 1 < levels) {
            int next = openat(fd, levelName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // A level that cannot be opened ends the way down. As depth counts the levels really
            // passed, the way up still stops at the top.
            if (next < 0) {
                break;
            }
            close(fd);
            fd = next;
            ++depth;
        }
        while (fd >= 0) {
            // The result is ignored because a level may have no file: the constructor leaves empty
            // ones out when the file size is 0.
            unlinkat(fd, fileName, 0);
            if (depth-- == 0) {
                close(fd);
                break;
            }
            int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = parent;
            if (fd >= 0) {
                // A directory can be removed only once it is empty and by way of its parent, so
                // this comes after its file and its own subdirectory are gone and fd has moved up.
                unlinkat(fd, levelName, AT_REMOVEDIR);
            }
        }
    }

    // A copy would remove the same tree a second time.
    directoryChain(const directoryChain&) = delete;
    directoryChain& operator=(const directoryChain&) = delete;

  private:
    std::string top;
    int levels;
};

// Directories DIRECTORYn holding files SOURCE_FILE_n.CPP, all links to a few sparse files of
// the same size, since making and removing links is the cheapest.
class wideTree {
  public:
    wideTree(const std::string& top, int directoryCount, int filesPerDirectory, off_t fileSize)
        : topFd(openDir(AT_FDCWD, top.c_str())), directories(directoryCount),
          filesEach(filesPerDirectory) {
        // Well below the limit of links to one file on ext4.
        constexpr int linksEach = 50000;
        for (int d = 0; d < directories; ++d) {
            std::string dirName = "DIRECTORY" + std::to_string(d);
            check(mkdirat(topFd, dirName.c_str(), 0755) == 0, "mkdir");
            int fd = openDir(topFd, dirName.c_str());
            for (int f = 0; f < filesEach; ++f) {
                // Numbers the files through the whole tree. With 100 files in each directory, file
                // 0 of DIRECTORY500 is number 50000, which is where ORIGINAL1 is made and takes
                // over from ORIGINAL0.
                int n = d * filesEach + f;
                std::string original = "ORIGINAL" + std::to_string(n / linksEach);
                if (n % linksEach == 0) {
                    writeSparse(topFd, original.c_str(), "", fileSize);
                }
                check(linkat(topFd, original.c_str(), fd, fileName(f).c_str(), 0) == 0, "link");
            }
            close(fd);
        }
        // The data lives on through the links, so the first names can go, leaving just the
        // directories at the top. For 200000 files the loop removes ORIGINAL0 to ORIGINAL3.
        for (int o = 0; o * linksEach < directories * filesEach; ++o) {
            unlinkat(topFd, ("ORIGINAL" + std::to_string(o)).c_str(), 0);
        }
    }

    // Missing directories and files are passed over, so a test may replace or remove some of them
    // while the tree exists.
    ~wideTree() {
        for (int d = 0; d < directories; ++d) {
            std::string dirName = "DIRECTORY" + std::to_string(d);
            int fd = openat(topFd, dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            for (int f = 0; f < filesEach; ++f) {
                unlinkat(fd, fileName(f).c_str(), 0);
            }
            close(fd);
            unlinkat(topFd, dirName.c_str(), AT_REMOVEDIR);
        }
        close(topFd);
    }

    // A copy would close topFd twice and remove the same files again.
    wideTree(const wideTree&) = delete;
    wideTree& operator=(const wideTree&) = delete;

  private:
    static std::string fileName(int f) { return "SOURCE_FILE_" + std::to_string(f) + ".CPP"; }

    int topFd;
    int directories;
    int filesEach;
};

constexpr int chainLevels = 10000;
constexpr off_t chainFileSize = 4096;

class Hostile : public testing::Test {
  protected:
    scratchDir scratch;
};

TEST_F(Hostile, DeepChainBeyondPathMaxIsWalkedWholeWithFewDescriptorsAndTheDefaultStack) {
    scratch.makeDir("deep");
    scratch.makeDir("empty");
    // Every level's file has the same size, so the bytes read tell whether each was read;
    // the first and the last also name classes.
    directoryChain chain(scratch.at("deep"), chainLevels, chainFileSize, [](int level) {
        return level == 0                 ? "class Top {\n"s
               : level == chainLevels - 1 ? "class Deepest : public Top {\n"s
                                          : ""s;
    });
    // A level name has 31 characters and a slash, so 10000 levels make a path of 320000 bytes, far
    // more than one system call takes as a name.
    static_assert(chainLevels * (std::char_traits<char>::length(directoryChain::levelName) + 1) >
                  10 * PATH_MAX);

    runOptions limits;
    // Far fewer descriptors than levels, so a walk that kept one open for each level would run out
    // of them long before the bottom.
    limits.openFileLimit = 256;
    limits.stackLimit = 8 << 20;
    limits.timeoutSeconds = 60;
    // The program also reads while it starts. Running it in an empty directory under the same
    // limits measures that share, which is then subtracted.
    runResult baseline = runBinary({}, scratch.at("empty"), limits);
    ASSERT_TRUE(listed(baseline, ""));

    auto started = std::chrono::steady_clock::now();
    runResult r = runBinary({}, scratch.at("deep"), limits);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("depth %d: %.3f s, %lld bytes read beyond an empty run\n", chainLevels, seconds,
                r.bytesRead - baseline.bytesRead);
    EXPECT_TRUE(listed(r, "Top\n\tDeepest\n"));
    // A negative count stands for no count at all, and the comparison below would mean nothing
    // with it. The listing has been checked by then, so that part of the test holds either way.
    ASSERT_GE(baseline.bytesRead, 0) << "no read counts here";
    // The sanitizer's own reads at start-up vary by a few bytes; a file left out would be
    // a whole file size.
    EXPECT_NEAR(r.bytesRead - baseline.bytesRead, chainLevels * chainFileSize,
                sanitized ? chainFileSize / 2 : 0);
}

TEST_F(Hostile, ChainDeeperThanAnyStackCouldRecurseIsWalkedWithAOneMebibyteStack) {
    constexpr int levels = 150000;
    // In memory where it can be: a disk takes far longer to make and remove so many levels.
    scratchDir inMemory("/dev/shm");
    // With a file size of 0 only the deepest level gets a file. Bottom is declared nowhere and
    // appears in the listing because it is named as a base.
    directoryChain chain(inMemory.path(), levels, 0, [](int level) {
        return level == levels - 1 ? "class Deepest : public Bottom {\n"s : ""s;
    });
    runOptions limits;
    // One mebibyte shared among 150000 levels is less than 7 bytes for each, too little for even a
    // return address, so a walk that recursed could not get through.
    limits.stackLimit = 1 << 20;
    limits.timeoutSeconds = 100;
    EXPECT_TRUE(listed(runBinary({}, inMemory.path(), limits), "Bottom\n\tDeepest\n"));
}

// Tells something only about a run that was started with the loader's report asked for, since it
// looks for that report in the error output.
bool reachedItsOwnCode(const runResult& reported) {
    return ownCodeStarted(reported.errors, CLASSTREE_BINARY);
}

// For each limit the program runs twice: once plainly, to judge what it prints, and once with the
// loader's report on, to learn whether it got as far as its own code. A run that did must give
// either the whole listing or the out of memory message, and nothing in between.
TEST_F(Hostile, UnderAnyAddressSpaceLimitTheRunListsEverythingOrSaysItRanOutOfMemory) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizer's shadow memory alone exceeds the limits";
    }
    // A multiset, because the order of the directories depends on the file system, while a line
    // that is doubled or missing must still show.
    std::multiset<std::string> expected = {"Base"};
    for (int d = 0; d < 8; ++d) {
        std::string name = "Class" + std::to_string(d);
        scratch.write("tree/DIR" + std::to_string(d) + "/SUB/F.H",
                      "class " + name + " : public Base {\n" + std::string(100000, 'x'));
        expected.insert("\t" + name);
    }
    const startReport& loader = loaderStartReport();
    if (!loader.unavailable.empty()) {
        GTEST_SKIP() << loader.unavailable;
    }
    runOptions reporting;
    reporting.environment = {loader.asked};
    // Tried first without a limit: if the report cannot be recognised here, every limited run
    // would look as if it had not started.
    ASSERT_TRUE(reachedItsOwnCode(runBinary({}, scratch.at("tree"), reporting)))
        << "the loader does not say when the program starts (a static build has no loader)";
    int started = 0;
    int outOfMemory = 0;
    unsigned long lowestStart = 0;
    // Steps of 50 KiB from 4000 to 12000 give 161 limits, meant to run from too tight to loose
    // enough; the two checks after the loop make sure that both kinds were met.
    for (unsigned long kib = 4000; kib <= 12000; kib += 50) {
        runOptions limits;
        limits.addressSpaceLimit = kib << 10;
        // Without the report the error output holds the program's own words alone, so it can be
        // compared exactly.
        limits.environment = {loader.notAsked};
        runResult r = runBinary({}, scratch.at("tree"), limits);
        // Below some limit the loader cannot map the libraries, or crashes (glibc 2.41 in its TLS
        // set-up), and the program never starts: a second run under the same limit tells.
        reporting.addressSpaceLimit = limits.addressSpaceLimit;
        if (!reachedItsOwnCode(runBinary({}, scratch.at("tree"), reporting))) {
            // A program that did not start must have failed without output, and no message may
            // carry its name; otherwise the two runs contradict each other.
            EXPECT_TRUE(r.exitCode != 0 && r.output.empty() && !r.errors.starts_with("classtree: "))
                << kib << " KiB: the loader said the program did not start, yet " << describe(r);
            continue;
        }
        // The limits rise, so the first run that starts gives the lowest limit at which the
        // program does.
        if (started++ == 0) {
            lowestStart = kib;
        }
        if (r.exitCode == 1) {
            ++outOfMemory;
            // Running out of memory must leave the output empty: a partial listing would look like
            // a complete one to whoever reads it.
            EXPECT_TRUE(ranAs(r, 1, "", "classtree: out of memory\n")) << kib << " KiB";
        } else {
            std::multiset<std::string> lines;
            for (std::size_t start = 0; start < r.output.size();) {
                std::size_t end = r.output.find('\n', start);
                lines.insert(r.output.substr(start, end - start));
                start = end + 1;
            }
            EXPECT_EQ(r.exitCode, 0) << kib << " KiB: " << describe(r);
            EXPECT_EQ(lines, expected) << kib << " KiB: " << describe(r);
            EXPECT_EQ(r.errors, "") << kib << " KiB";
        }
    }
    std::printf("the program's own code ran from %lu KiB on: %d runs, %d out of memory\n",
                lowestStart, started, outOfMemory);
    // If all runs ended the same way, the sweep would have missed the edge it is there to cross.
    EXPECT_GT(outOfMemory, 0) << "no limit was tight enough to matter";
    EXPECT_GT(started - outOfMemory, 0) << "no limit was loose enough";
}

TEST_F(Hostile, WideTreeIsWalkedWithinSixteenMebibytes) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizer's shadow memory alone exceeds the bound";
    }
    constexpr int directories = 2000;
    constexpr int filesEach = 100;
    constexpr off_t fileSize = 64;
    scratch.makeDir("wide");
    scratch.makeDir("empty");
    wideTree tree(scratch.at("wide"), directories, filesEach, fileSize);
    int one = openDir(AT_FDCWD, scratch.at("wide/DIRECTORY1000").c_str());
    // The name is a link to a file that thousands of other names share. Without the unlink,
    // writing through it would put the class into all of them; after it, the name gets a file of
    // its own.
    check(unlinkat(one, "SOURCE_FILE_0.CPP", 0) == 0, "unlink");
    // The file has the common size of 64 bytes, of which the head fills 27, so the sum of bytes
    // read is the same as without the change.
    writeSparse(one, "SOURCE_FILE_0.CPP", "class Wide : public Tree {\n", fileSize);
    close(one);

    runResult baseline = runBinary({}, scratch.at("empty"));
    ASSERT_TRUE(listed(baseline, ""));
    runOptions options;
    options.timeoutSeconds = 60;
    runResult r = runBinary({}, scratch.at("wide"), options);
    std::printf("breadth %d files: peak resident %ld KiB (an empty run: %ld KiB)\n",
                directories * filesEach, r.peakResidentKiB, baseline.peakResidentKiB);
    EXPECT_TRUE(listed(r, "Tree\n\tWide\n"));
    // 16 MiB over 200000 files is about 83 bytes for each, with the program itself included, which
    // leaves little room for keeping something about every file.
    EXPECT_LE(r.peakResidentKiB, 16 * 1024);
    ASSERT_GE(baseline.bytesRead, 0) << "no read counts here";
    // 200000 files of 64 bytes are 12800000 bytes. An exact match shows that links to the same
    // data are read once for each name, with none skipped or read twice.
    EXPECT_EQ(r.bytesRead - baseline.bytesRead, directories * filesEach * fileSize);
}

TEST_F(Hostile, NameWithoutEndGrowsWithTheFile) {
    constexpr off_t size = 16 << 20;
    int fd = openDir(AT_FDCWD, scratch.path().c_str());
    writeSparse(fd, "NAME.H", "class ", size);
    close(fd);
    // NUL bytes do not end a name, so all that follows the 6 bytes of "class " is the name:
    // 16777210 bytes, printed whole and followed by the line end.
    EXPECT_TRUE(listed(runBinary({}, scratch.path()), std::string(size - 6, '\0') + "\n"));
}

// A long class name is kept once. A long base is kept twice, as the base of A and as the name of
// the entry it gets for itself, hence the copies of 1 and 2.
struct heldCase {
    const char* what;
    std::string head; // the long text follows it, as NUL bytes to the end of the file
    int copies;       // how often the table keeps the long text
};

// Found by GoogleTest through the type of its argument, so that a failing case is shown by its
// description.
void PrintTo(const heldCase& c, std::ostream* os) {
    *os << c.what;
}

class HostileHeld : public testing::TestWithParam<heldCase> {};

TEST_P(HostileHeld, LongTextIsHeldNoMoreOftenThanTheTableKeepsIt) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizer's own memory would be counted";
    }
    const heldCase& c = GetParam();
    // 131072 KiB; the shift by 10 further down turns it into the file size in bytes.
    constexpr long sizeKiB = 128 << 10;
    scratchDir scratch;
    int fd = openDir(AT_FDCWD, scratch.path().c_str());
    writeSparse(fd, "LONG.H", c.head, off_t{sizeKiB} << 10);
    close(fd);
    runOptions options;
    // The listing repeats the long text, so it is sent away instead of being collected by the
    // test.
    options.outputPath = "/dev/null";
    options.timeoutSeconds = 60;
    runResult r = runBinary({}, scratch.path(), options);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // Room for the program, its buffers and the forked test before the program starts.
    constexpr long slackKiB = 24 << 10;
    // For one copy the bound is 131072 + 24576 = 155648 KiB, so a second copy of the text, even
    // for a moment, would go beyond it.
    EXPECT_LT(r.peakResidentKiB, c.copies * sizeKiB + slackKiB) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileHeld,
                         testing::Values(heldCase{"class name", "class ", 1},
                                         heldCase{"base", "class A : ", 2},
                                         heldCase{"base after public", "class A : public", 2}),
                         [](const auto& testInfo) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and the descriptions have spaces, so the index is used.
                             return "Case" + std::to_string(testInfo.index);
                         });

TEST_F(Hostile, NameLongerThanMemoryEndsTheRunWithTheMessage) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
    }
    int fd = openDir(AT_FDCWD, scratch.path().c_str());
    // The second name runs on for almost 1 GiB, four times the address space allowed below. The
    // complete class before it gives the program something it could wrongly print before it fails.
    writeSparse(fd, "HUGE.H", "class Huge {\nclass ", off_t{1} << 30);
    close(fd);
    runOptions options;
    options.addressSpaceLimit = 256ul << 20;
    options.timeoutSeconds = 30;
    runResult r = runBinary({}, scratch.path(), options);
    // No signal means that the program ended by its own exit and was not killed by the failed
    // allocation.
    EXPECT_EQ(r.signal, 0) << describe(r);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.errors, "classtree: out of memory\n");
    // Huge was already declared when memory ran out, yet nothing of the listing may appear.
    EXPECT_EQ(r.output, "");
}

TEST_F(Hostile, RandomAndNulBytesGiveAWellFormedListing) {
    // The fixed seed gives the same bytes on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> byte(0, 255);
    // The keyword and terminators are frequent enough to make declarations.
    const std::string pieces[] = {"class ", ":",  "{",      ";",       "\n", "/*", "*/",
                                  "//",     "\"", "public", "private", " ",  "\r", "\0"s};
    for (int f = 0; f < 8; ++f) {
        std::string content;
        while (content.size() < (1u << 17)) {
            // A quarter of the draws, those below 64, pick one of the 14 pieces: 15 gives 15 % 14
            // = 1, the colon. The others add the drawn byte itself, from 64 to 255.
            int b = byte(random);
            content += b < 64 ? pieces[b % std::size(pieces)] : std::string(1, char(b));
        }
        scratch.write("tree/sub" + std::to_string(f % 3) + "/R" + std::to_string(f) + ".C",
                      content);
    }
    scratch.write("tree/NUL.H", std::string(1 << 16, '\0'));
    runResult r = runBinary({}, scratch.at("tree"));
    ASSERT_EQ(r.signal, 0) << describe(r);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const std::string fullNotice =
        "classtree: the class table is full (50 names); later names were left out\n";
    // Random text may declare more names than the table holds, so the notice is allowed but
    // nothing else is.
    EXPECT_TRUE(r.errors.empty() || r.errors == fullNotice) << r.errors;

    std::set<std::string> seen;
    std::size_t previousDepth = 0;
    std::size_t start = 0;
    while (start < r.output.size()) {
        std::size_t end = r.output.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the listing ends inside a line";
        std::string line = r.output.substr(start, end - start);
        std::size_t depth = line.find_first_not_of('\t');
        ASSERT_NE(depth, std::string::npos) << "a line without a name";
        // The first line must be a root, and a line may be at most one tab deeper than the one
        // before it, since a child is printed below its parent. Going back up may skip any number
        // of levels.
        EXPECT_TRUE(start == 0 ? depth == 0 : depth <= previousDepth + 1) << line;
        // The name is compared without its tabs, so a class shown at two different depths also
        // counts as listed twice.
        EXPECT_TRUE(seen.insert(line.substr(depth)).second) << "listed twice: " << line;
        previousDepth = depth;
        start = end + 1;
    }
    EXPECT_LE(seen.size(), 50u);
}

TEST_F(Hostile, TerminalDevicesBehindAcceptedNamesAreNeitherReadNorTakenAsTheConsole) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test itself.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0) << std::strerror(errno);
    // The slave side cannot be opened until grantpt and unlockpt have been called; without them
    // the link would fail for a reason that has nothing to do with the program.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Copied into a string because ptsname returns a buffer that its next call may overwrite.
    std::string slave = ptsname(master);
    scratch.write("tree/REAL.H", "class Real {\n");
    check(symlink(slave.c_str(), scratch.at("tree/TTY.H").c_str()) == 0, "symlink");
    check(symlink("/dev/tty", scratch.at("tree/CONSOLE.CPP").c_str()) == 0, "symlink");
    check(symlink("/dev/ptmx", scratch.at("tree/PTMX.C").c_str()) == 0, "symlink");
    // This device and the next give bytes without end, so a program that read them would be
    // stopped by the time limit instead of finishing.
    check(symlink("/dev/zero", scratch.at("tree/ZERO.H").c_str()) == 0, "symlink");
    check(symlink("/dev/urandom", scratch.at("tree/RANDOM.H").c_str()) == 0, "symlink");

    runOptions options;
    options.timeoutSeconds = 5;
    runResult r = runBinary({}, scratch.at("tree"), options);
    EXPECT_TRUE(listed(r, "Real\n"));
    // A run that took the terminal as its console would wait there for a key, and clear it.
    struct pollfd p = {master, POLLIN, 0};
    char echoed[64];
    // The poll does not wait, and the read is made only when something is there, since reading a
    // silent terminal would block the test.
    ssize_t got = poll(&p, 1, 0) == 1 ? read(master, echoed, sizeof echoed) : 0;
    EXPECT_LE(got, 0) << testing::PrintToString(std::string(echoed, got > 0 ? got : 0));
    close(master);
}

TEST_F(Hostile, LinkToAFifoIsNeverOpenedSoItsWriterStaysBlocked) {
    scratch.write("tree/REAL.H", "class Real {\n");
    scratch.makeDir("outside");
    check(mkfifo(scratch.at("outside/FIFO").c_str(), 0644) == 0, "mkfifo");
    check(symlink(scratch.at("outside/FIFO").c_str(), scratch.at("tree/PIPE.H").c_str()) == 0,
          "symlink");
    // Opening a FIFO for writing blocks until a reader opens it, so a writer that is still waiting
    // after the run proves that no one did. It must be waiting before the program starts.
    blockedFifoWriter writer(scratch.at("outside/FIFO"));
    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree")), "Real\n"));
    EXPECT_TRUE(writer.stillBlocked()) << "the FIFO was opened";
}

TEST_F(Hostile, LoopsOfLinksEndAtOnce) {
    scratch.write("tree/REAL.H", "class Real {\n");
    // The target comes first, then the name of the link. LOOPA.H and LOOPB.H point at each other,
    // SELF.CPP and DIRLOOP at themselves, UP at the parent directory, and UP.H gets there through
    // UP.
    const std::pair<const char*, const char*> links[] = {
        {"LOOPB.H", "LOOPA.H"}, {"LOOPA.H", "LOOPB.H"}, {"SELF.CPP", "SELF.CPP"},
        {"DIRLOOP", "DIRLOOP"}, {"UP", "UP.H"},         {"..", "UP"}};
    for (auto [target, link] : links) {
        check(symlink(target, scratch.at("tree/"s + link).c_str()) == 0, "symlink");
    }
    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree")), "Real\n"));
}

TEST_F(Hostile, StartDirectoryThatCannotBeReadListsNothingAndSaysSo) {
    scratch.write("tree/sub/IN.H", "class Inside {\n");
    // The modes are set outright because the umask may have taken away what another user needs to
    // get in.
    check(chmod(scratch.path().c_str(), 0755) == 0, "chmod");
    check(chmod(scratch.at("tree/sub").c_str(), 0755) == 0, "chmod");
    check(chmod(scratch.at("tree/sub/IN.H").c_str(), 0644) == 0, "chmod");
    // Searchable but not readable: it can be entered and its subdirectory too, but not listed.
    check(chmod(scratch.at("tree").c_str(), 0311) == 0, "chmod");
    runOptions asNobody;
    // Root is not held back by permission bits, so the test would prove nothing if it ran the
    // program as root.
    asNobody.unprivileged = true;
    // Starting in sub first shows that this user can pass through the tree. The empty listing of
    // the next run is then due to the missing read permission alone.
    runResult r = runBinary({"sub"}, scratch.at("tree"), asNobody);
    if (r.exitCode == unprivilegedStartFailed) {
        GTEST_SKIP() << "the scratch tree cannot be reached as an unprivileged user";
    }
    EXPECT_TRUE(listed(r, "Inside\n"));
    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree"), asNobody), "",
                       "classtree: cannot list the current directory: Permission denied; nothing "
                       "in it was examined\n"));
}

TEST_F(Hostile, PipeClosedBeforeTheListingEndsTheRunBySigpipeInSilence) {
    scratch.write("A.H", "class A {\nclass B : A {\n");
    runOptions options;
    options.closedPipe = true;
    runResult r = runBinary({}, scratch.path(), options);
    // Ending by the signal is what is expected of a program in a pipeline whose reader has gone;
    // an error message would be noise there.
    EXPECT_EQ(r.signal, SIGPIPE) << describe(r);
    EXPECT_EQ(r.errors, "");
}

// The read offset of a process that has `path` open, as soon as one has; -1 when none does in
// time.
long long offsetOnceOpened(const std::string& path, std::chrono::seconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    // Looks again without a pause, because the callers need to act while the scan is still near
    // its beginning.
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::optional<long long> offset = offsetOfOpenFile(path)) {
            return *offset;
        }
    }
    return -1;
}

// A directory moved out of the tree while a file in it is scanned; ".." from it then leads to
// a directory outside the tree, which must not be read.
TEST_F(Hostile, DirectoryMovedOutOfTheTreeDuringItsWalkIsLeftAndTheRestIsListed) {
    // A hole of 1 GiB takes no disk space but has to be read through, which leaves time for the
    // move during the scan.
    constexpr off_t size = off_t{1} << 30;
    runOptions options;
    options.timeoutSeconds = 60;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt needs a new tree, since the last one may have been changed.
        scratchDir tree;
        tree.write("tree/TOP.H", "class Top {\n");
        tree.write("tree/A/AFTER.H", "class After {\n");
        tree.write("tree/A/B/LAST.H", "class Last {\n");
        tree.write("outside/OUT.H", "class Outside {\n");
        tree.makeDir("tree/A/SLOW");
        int dir = openDir(AT_FDCWD, tree.at("tree/A/SLOW").c_str());
        writeSparse(dir, "BIG.H", "class Slow {\n", size);
        close(dir);

        runResult r;
        // runBinary returns when the program has ended, so it runs in a thread of its own while
        // this one makes the change. The result r may be read only after the join.
        std::thread run([&] { r = runBinary({}, tree.at("tree"), options); });
        long long offset = offsetOnceOpened(tree.at("tree/A/SLOW/BIG.H"), std::chrono::seconds(20));
        // Less than half read means that enough of the scan should be left for the move to fall
        // within it. When it was seen too late, the rename is not tried and the attempt is
        // repeated.
        bool moved = offset >= 0 && offset < size / 2 &&
                     rename(tree.at("tree/A/SLOW").c_str(), tree.at("outside/SLOW").c_str()) == 0;
        // The join comes before the assertion, which returns on failure: destroying a thread that
        // was not joined would end the whole test program.
        run.join();
        ASSERT_GE(offset, 0) << "the scan was not seen";
        if (!moved) {
            continue;
        }
        std::multiset<std::string> lines;
        for (std::size_t start = 0; start < r.output.size();) {
            std::size_t end = r.output.find('\n', start);
            lines.insert(r.output.substr(start, end - start));
            start = end + 1;
        }
        // Slow is there because its file was already open when the directory moved. After and Last
        // show that the rest of A was still walked, and the absence of Outside that ".." was not
        // followed blindly.
        EXPECT_EQ(lines, (std::multiset<std::string>{"Top", "After", "Last", "Slow"}))
            << describe(r);
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(r.errors,
                  "classtree: the tree changed during the walk; the listing may be incomplete\n");
        return;
    }
    FAIL() << "the scan was seen too late every time";
}

enum class change { truncated, deleted, grown };

struct fileRaceCase {
    const char* what;
    change how;
    std::string listing;
};

void PrintTo(const fileRaceCase& c, std::ostream* os) {
    *os << c.what;
}

class HostileFileRace : public testing::TestWithParam<fileRaceCase> {};

// A sparse file far larger than can be scanned before the change is made, with classes at both
// ends.
TEST_P(HostileFileRace, FileChangedDuringItsScanIsReadAsItNowIs) {
    constexpr off_t size = off_t{1} << 30;
    // A class derived from Head, so that its place in the listing also shows that the beginning of
    // the file was read in the same run.
    const std::string tail = "class Tail : Head {\n";
    scratchDir scratch;
    scratch.makeDir("tree");
    std::string path = scratch.at("tree/BIG.H");
    runOptions options;
    options.timeoutSeconds = 60;

    // A busy machine can let the scan get far before it is seen; then the run is repeated.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int dir = openDir(AT_FDCWD, scratch.at("tree").c_str());
        // Written anew for each attempt, which also puts the file back if an earlier one changed
        // it.
        writeSparse(dir, "BIG.H", "class Head {\n", size);
        close(dir);
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // The tail takes the last 20 bytes of the file, so it is found only by a scan that gets to
        // the very end.
        check(fd >= 0 &&
                  pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) ==
                      static_cast<ssize_t>(tail.size()),
              "write the tail");
        close(fd);

        runResult r;
        std::thread run([&] { r = runBinary({}, scratch.at("tree"), options); });
        long long offset = offsetOnceOpened(path, std::chrono::seconds(20));
        bool changed = false;
        if (offset >= 0 && offset < size / 2) {
            switch (GetParam().how) {
            case change::truncated:
                // Cuts the file to its first 1 MiB. Head lies before the cut and stays, while Tail
                // is lost with the end of the file.
                changed = truncate(path.c_str(), 1 << 20) == 0;
                break;
            case change::deleted:
                // Just the name goes: the program's open descriptor keeps the data, so the scan
                // still finds Tail.
                changed = unlink(path.c_str()) == 0;
                break;
            case change::grown: {
                // Appends after the size that the file had when it was opened. Grown is listed
                // only if the scan reads on to the present end and does not stop at the earlier
                // size.
                int w = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                std::string more = "class Grown : Head {\n";
                changed = w >= 0 &&
                          write(w, more.data(), more.size()) == static_cast<ssize_t>(more.size());
                close(w);
                break;
            }
            }
        }
        // Saved before the join, which may change errno, so that the message below tells why the
        // change failed.
        int error = errno;
        run.join();
        ASSERT_GE(offset, 0) << "the scan was not seen";
        // No change was made in this case, so the run says nothing and is repeated.
        if (offset >= size / 2) {
            continue;
        }
        ASSERT_TRUE(changed) << std::strerror(error);
        EXPECT_TRUE(listed(r, GetParam().listing));
        return;
    }
    FAIL() << "the scan was seen too late every time";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFileRace,
                         testing::Values(fileRaceCase{"truncated", change::truncated, "Head\n"},
                                         fileRaceCase{"deleted", change::deleted, "Head\n\tTail\n"},
                                         fileRaceCase{"grown", change::grown,
                                                      "Head\n\tTail\n\tGrown\n"}),
                         [](const testing::TestParamInfo<fileRaceCase>& testInfo) {
                             return "Case" + std::to_string(testInfo.index);
                         });

// Swaps a directory of the tree with a link to outside it as fast as it can while the walk
// runs; whichever it meets, the walk must never get outside.
TEST_F(Hostile, DirectorySwappedWithALinkToOutsideDuringTheWalkNeverLeadsOutside) {
    scratch.write("tree/SUB/IN.H", "class Inside {\n");
    scratch.write("tree/TOP.H", "class Top {\n");
    scratch.write("outside/OUT.H", "class Outside {\n");
    scratch.write("outside/deeper/OUT.C", "class FurtherOutside {\n");
    check(symlink(scratch.at("outside").c_str(), scratch.at("tree/SWAP").c_str()) == 0, "symlink");
    std::string sub = scratch.at("tree/SUB");
    std::string swap = scratch.at("tree/SWAP");
    // The first exchange finds out whether the file system can do it at all, and the second puts
    // both names back, so that SUB is the directory again when the test begins.
    if (!exchangeNames(sub, swap)) {
        GTEST_SKIP() << "this file system cannot exchange two names";
    }
    exchangeNames(sub, swap);

    // Both variables are shared with the swapping thread, hence atomic.
    std::atomic<bool> stop = false;
    std::atomic<long> swaps = 0;
    std::thread swapper([&] {
        while (!stop) {
            exchangeNames(sub, swap);
            ++swaps;
        }
    });
    std::set<std::string> outcomes;
    for (int i = 0; i < 100; ++i) {
        runResult r = runBinary({}, scratch.at("tree"));
        // The checks in this loop are of the kind that goes on after a failure, because leaving
        // here would destroy the swapping thread before it is joined.
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        // This also matches FurtherOutside, so both the directory behind the link and the one
        // below it are covered.
        EXPECT_EQ(r.output.find("Outside"), std::string::npos) << describe(r);
        outcomes.insert(r.output);
    }
    stop = true;
    swapper.join();
    // Makes sure that the swapping really went on during the runs, at more than one swap for each
    // on average.
    EXPECT_GT(swaps, 100);
    for (const std::string& o : outcomes) {
        // Inside may be missing, when both names were links at the moment the walk came to them.
        // It may come before or after Top, depending on where the walk met the directory, but not
        // twice.
        EXPECT_TRUE(o == "Top\n" || o == "Top\nInside\n" || o == "Inside\nTop\n")
            << testing::PrintToString(o);
    }
}

} // namespace

namespace {

// The names in `dir` in the order the walk meets them, "." and ".." left out.
std::vector<std::string> entriesInOrder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    check(d != nullptr, "opendir " + dir);
    // readdir gives the names in the file system's own order, unsorted. That order is what the
    // tests need in order to know which file the walk reaches first.
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    return names;
}

// Repeated lines are kept, so a class listed twice differs from one listed once, while the order
// does not matter.
std::multiset<std::string> linesOf(const std::string& text) {
    std::multiset<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        lines.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// While the walk waits in A, a link to a FIFO is renamed over each file that it has listed and
// not yet opened. Opening the FIFO would set its blocked writer free.
TEST_F(Hostile, LinkToAFifoRenamedOverAListedFileIsNotOpened) {
    // Sixteen files make it likely that some of them come after A in the directory's order, as the
    // test needs.
    for (int i = 0; i < 16; ++i) {
        scratch.write("tree/Z" + std::to_string(i) + ".H", "class Z" + std::to_string(i) + " {\n");
    }
    scratch.write("tree/A/HELD.H", "class Held {\n");
    scratch.makeDir("outside");
    check(mkfifo(scratch.at("outside/FIFO").c_str(), 0644) == 0, "mkfifo");
    std::vector<std::string> order = entriesInOrder(scratch.at("tree"));
    auto a = std::find(order.begin(), order.end(), "A");
    // The files before A have been scanned by the time the walk waits in it; those after it are
    // listed but not yet opened, and these are the ones to replace.
    std::vector<std::string> before(order.begin(), a), after(a + 1, order.end());
    if (after.empty()) {
        GTEST_SKIP() << "every file comes before the directory in this file system's order";
    }
    // Set up before the program starts, so that its opening of this file is caught.
    openHold hold(scratch.at("tree/A/HELD.H"));
    if (!hold.unavailable().empty()) {
        GTEST_SKIP() << hold.unavailable();
    }
    blockedFifoWriter writer(scratch.at("outside/FIFO"));

    runResult r;
    std::thread run([&] { r = runBinary({}, scratch.at("tree")); });
    // From here on the walk stands still inside A, so the swaps below cannot come too early or too
    // late.
    bool held = hold.awaitOpen();
    for (const std::string& name : after) {
        std::string link = scratch.at("tree/" + name + ".link");
        // The link is made under another name and renamed over the file, which replaces it in one
        // step: the walk finds either the file or the link, and no gap between them.
        check(symlink(scratch.at("outside/FIFO").c_str(), link.c_str()) == 0 &&
                  rename(link.c_str(), scratch.at("tree/" + name).c_str()) == 0,
              "swap " + name);
    }
    // The program waits until the hold is released, so joining first would wait forever.
    hold.release();
    run.join();
    ASSERT_TRUE(held) << "the walk never opened A/HELD.H";
    EXPECT_TRUE(writer.stillBlocked()) << "the FIFO was opened";
    std::multiset<std::string> expected = {"Held"};
    for (const std::string& name : before) {
        // File names match their classes, so "Z3.H" stands for Z3. The replaced files must add
        // nothing.
        expected.insert(name.substr(0, name.find('.')));
    }
    EXPECT_EQ(linesOf(r.output), expected) << describe(r);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
}

// Another process holds a write lease on a file, as a file server holds one for a client, and
// gives it up when the kernel asks it to.
TEST_F(Hostile, FileUnderALeaseIsWaitedForAndScanned) {
    scratch.write("tree/A.H", "class A {\n");
    scratch.write("tree/LEASED.H", "class Leased : A {\n");
    std::string leased = scratch.at("tree/LEASED.H");
    // Through this pipe the child tells whether it got the lease, and the program is not started
    // before that answer is in.
    int ready[2];
    check(pipe2(ready, O_CLOEXEC) == 0, "pipe");
    pid_t holder = fork();
    check(holder >= 0, "fork");
    if (holder == 0) {
        sigset_t breakSignal;
        sigemptyset(&breakSignal);
        sigaddset(&breakSignal, leaseBreakSignal());
        // Blocked before the lease is taken, so that a request to give it up stays pending for
        // sigtimedwait, however early it comes, instead of ending the child.
        sigprocmask(SIG_BLOCK, &breakSignal, nullptr);
        int fd = open(leased.c_str(), O_RDONLY | O_CLOEXEC);
        bool leasing = fd >= 0 && takeWriteLease(fd);
        char said = leasing ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        if (!leasing) {
            // _exit leaves without the cleaning up that a normal exit would run in this copy of
            // the test process.
            _exit(2);
        }
        struct timespec patience = {20, 0};
        // Waits up to 20 seconds for the kernel's request, which comes when the program opens the
        // file. The program's open is held up until the lease is given back.
        bool asked = sigtimedwait(&breakSignal, nullptr, &patience) == leaseBreakSignal();
        // A holder takes a moment to write back what it held.
        struct timespec moment = {0, 100 * 1000 * 1000};
        nanosleep(&moment, nullptr);
        giveUpLease(fd);
        // 0 says that the request came and 3 that it did not; 2 above says that there was no
        // lease.
        _exit(asked ? 0 : 3);
    }
    // With the parent's own writing end closed, the read below sees the end of the pipe if the
    // child dies without an answer, instead of waiting forever.
    close(ready[1]);
    char said = 'n';
    check(read(ready[0], &said, 1) == 1, "read from the lease holder");
    close(ready[0]);
    if (said != 'y') {
        // The child is collected here too, so that a skipped test leaves no zombie behind.
        waitpid(holder, nullptr, 0);
        GTEST_SKIP() << "this file system takes no leases";
    }
    runResult r = runBinary({}, scratch.at("tree"));
    int status = -1;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(listed(r, "A\n\tLeased\n"));
    // The correct listing alone would not show that the lease was in the way; the exit status 0
    // does.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the holder was never asked to give the lease up";
}

// The directory and all in it are removed while the walk waits in it; what was still to be read
// there is lost, and the listing says so.
TEST_F(Hostile, DirectoryRemovedDuringItsWalkIsToldOf) {
    scratch.write("tree/Z.H", "class Z {\n");
    // Which file is met first is known only once both exist, so they are made empty, their order
    // is read, and then they get their contents.
    scratch.write("tree/A/FIRST.H", "");
    scratch.write("tree/A/SECOND.H", "");
    std::vector<std::string> inA = entriesInOrder(scratch.at("tree/A"));
    ASSERT_EQ(inA.size(), 2u);
    // The file met first is the one the walk is held at, and the second is the one that must be
    // lost.
    scratch.write("tree/A/" + inA[0], "class Held {\n");
    scratch.write("tree/A/" + inA[1], "class InA : Z {\n");
    openHold hold(scratch.at("tree/A/" + inA[0]));
    if (!hold.unavailable().empty()) {
        GTEST_SKIP() << hold.unavailable();
    }
    runResult r;
    std::thread run([&] { r = runBinary({}, scratch.at("tree")); });
    bool held = hold.awaitOpen();
    std::error_code error;
    // The form with an error code does not throw for a file system error, so the release and the
    // join below are still reached.
    std::filesystem::remove_all(scratch.at("tree/A"), error);
    hold.release();
    run.join();
    ASSERT_TRUE(held) << "the walk never opened A/" << inA[0];
    ASSERT_FALSE(error) << error.message();
    // Held is read although its name is gone, because its opening was already under way. InA was
    // not reached, and Z lies outside the removed directory.
    EXPECT_EQ(linesOf(r.output), (std::multiset<std::string>{"Z", "Held"})) << describe(r);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.errors,
              "classtree: the tree changed during the walk; the listing may be incomplete\n");
}

} // namespace
