/*
 * Tests the POSIX platform layer against a real file system and a pseudo-terminal: listing
 * directories, walking into and out of them, opening and reading sources, and giving back the
 * terminal's mode. The layer works on the process's current directory, so the fixture moves the
 * whole process into a scratch tree and back. Read failures and missing entry types are injected
 * through one global, injectedFault, which the readdir wrappers consult. Tests set it just around
 * openEnumeration, so that their own directory reads are not affected.
 */
#include "platform/platform.h"
#include "scratch.h"
#include "system_services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// A read of a directory that fails after some entries, or that gives no entry's type, as some
// file systems do. The build wraps readdir at the link, so that the layer's calls come here
// first, linked statically or dynamically alike.
struct readdirFault {
    // While this is set, each read uses up one of entriesLeft, and the reads after that fail.
    bool armed = false;
    int entriesLeft = 0; // handed out before the read that fails
    int error = 0;
    // Lets a test prove that the fault was really reached, and how often, before it judges the
    // listing.
    int failedReads = 0;
    bool typesHidden = false; // every entry comes as DT_UNKNOWN
    // Counted only by the readdir64 wrapper, the one that hides types.
    int entriesHidden = 0;
};

// Global because the wrappers have readdir's own signature, which leaves no room for a context
// argument.
readdirFault injectedFault;

// With the linker's wrap option, calls to readdir arrive at __wrap_readdir, and the __real_ name
// leads to the library's function.
extern "C" void* __real_readdir(void* dir);
extern "C" void* __real_readdir64(void* dir);

static void* readWithFault(void* (*real)(void*), void* dir) {
    if (injectedFault.armed) {
        // The count stays at 0 once it gets there, so each later read fails too. With 6 entries
        // left, six reads pass and the seventh fails.
        if (injectedFault.entriesLeft == 0) {
            ++injectedFault.failedReads;
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart, so it has to be set before the null goes back.
            errno = injectedFault.error;
            return nullptr;
        }
        --injectedFault.entriesLeft;
    }
    return real(dir);
}

// 64-bit file offsets call the second on every processor.
extern "C" void* __wrap_readdir(void* dir) {
    return readWithFault(__real_readdir, dir);
}
extern "C" void* __wrap_readdir64(void* dir) {
    auto* entry = static_cast<struct dirent64*>(readWithFault(__real_readdir64, dir));
    // At the end of the directory there is no entry to change, so null is passed on untouched.
    if (entry != nullptr && injectedFault.typesHidden) {
        entry->d_type = DT_UNKNOWN;
        ++injectedFault.entriesHidden;
    }
    return entry;
}

namespace {

// Device and inode together identify a directory whatever its name is now. The inode alone would
// not do, since two file systems can use the same number.
struct fileId {
    dev_t device;
    ino_t inode;
    bool operator==(const fileId&) const = default;
};

fileId idOf(const std::string& path) {
    // stat follows links, so a path that is a link gives the identity of its target.
    struct stat st;
    check(stat(path.c_str(), &st) == 0, "stat " + path);
    return {st.st_dev, st.st_ino};
}

// Reads the enumeration to its end and leaves closing it to the caller. The map makes the order of
// entries irrelevant, and a name reported twice fails the test at that name.
std::map<std::string, unsigned> listAll(enumeration* e) {
    std::map<std::string, unsigned> entries;
    dirEntry entry;
    while (nextEntry(e, &entry)) {
        EXPECT_TRUE(entries.emplace(entry.name, entry.attributes).second) << entry.name;
    }
    return entries;
}

// Each test runs in a scratch directory of its own and goes back where it started.
class Posix : public testing::Test {
  protected:
    // "tree" becomes the current directory and "outside" is its sibling. Both lie in one scratch
    // directory, so tests can rename things from one to the other.
    void SetUp() override {
        check(getcwd(start, sizeof start) != nullptr, "getcwd");
        scratch.makeDir("tree");
        scratch.makeDir("outside");
        check(chdir(scratch.at("tree").c_str()) == 0, "chdir");
    }
    // Runs before the scratch member is destroyed, so the process no longer stands inside the
    // directory by then.
    void TearDown() override { check(chdir(start) == 0, "chdir back"); }

    scratchDir scratch;
    char start[4096];
};

TEST_F(Posix, ListingIsTakenWholeAtOpeningAndHoldsNoDescriptor) {
    scratch.write("tree/FILE.H", "class A;");
    scratch.makeDir("tree/SUB");
    check(symlink("SUB", scratch.at("tree/TODIR").c_str()) == 0, "symlink");
    check(symlink("FILE.H", scratch.at("tree/TOFILE.H").c_str()) == 0, "symlink");
    check(symlink("nowhere", scratch.at("tree/DANGLING.H").c_str()) == 0, "symlink");
    check(mkfifo(scratch.at("tree/FIFO.H").c_str(), 0644) == 0, "mkfifo");
    for (int i = 0; i < 1000; ++i) {
        scratch.write("tree/MANY" + std::to_string(i) + ".H", "");
    }

    // Counted before the opening and again while the enumeration is still open, so a directory
    // stream kept for later reads would show as one more descriptor.
    int before = openDescriptorCount();
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(openDescriptorCount(), before);
    // Entries removed after the opening are still reported: the listing was already taken.
    check(unlink(scratch.at("tree/FILE.H").c_str()) == 0, "unlink");
    std::map<std::string, unsigned> entries = listAll(e);
    closeEnumeration(e);

    // The seven are ".", "..", FILE.H, SUB, TODIR, TOFILE.H and DANGLING.H; the FIFO is left out.
    // The size has to be checked first, because the lookups below would insert a missing name.
    EXPECT_EQ(entries.size(), 1000u + 7);
    EXPECT_EQ(entries["."], attrDirectory);
    EXPECT_EQ(entries[".."], attrDirectory);
    EXPECT_EQ(entries["FILE.H"], attrArchive);
    EXPECT_EQ(entries["SUB"], attrDirectory);
    EXPECT_EQ(entries["TODIR"], attrReparsePoint | attrDirectory);
    // A link carries the link bit plus the kind of its target. Without a target there is no kind
    // to add.
    EXPECT_EQ(entries["DANGLING.H"], attrReparsePoint);
    EXPECT_EQ(entries["MANY999.H"], attrArchive);
    // count is used because operator[] would create the entry and hide the difference between
    // absent and zero.
    EXPECT_EQ(entries.count("FIFO.H"), 0u);
    // The link's target was removed after the listing, so only the listing knows it as a file.
    EXPECT_EQ(entries["TOFILE.H"], attrReparsePoint | attrArchive);
}

TEST_F(Posix, DirectoryReplacedByALinkAfterTheListingIsNotEntered) {
    scratch.makeDir("tree/SUB");
    scratch.write("outside/O.H", "class Outside;");
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);
    // Moving the real directory away frees its name for the link, which then leads out of the
    // tree.
    check(rename(scratch.at("tree/SUB").c_str(), scratch.at("outside/OLD").c_str()) == 0, "rename");
    check(symlink(scratch.at("outside").c_str(), scratch.at("tree/SUB").c_str()) == 0, "symlink");

    std::map<std::string, unsigned> entries = listAll(e);
    // The listing still calls SUB a directory, so its attributes cannot be what stops the entry:
    // enterDirectory has to look at what the name is now.
    EXPECT_EQ(entries["SUB"], attrDirectory);
    EXPECT_FALSE(enterDirectory("SUB"));
    // A refused entry must leave the current directory as it was, or the walk would go on from the
    // wrong place.
    EXPECT_TRUE(returnedTo(e));
    EXPECT_TRUE(idOf(".") == idOf(scratch.at("tree")));
    closeEnumeration(e);
}

TEST_F(Posix, SubdirectoryMovedOutWhileEnteredIsNoLongerTheWayBack) {
    scratch.makeDir("tree/A/B");
    scratch.makeDir("tree/A/C");
    check(chdir("A") == 0, "chdir A");
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);

    // An undisturbed trip into C and back comes first, to show that returnedTo is true in the
    // normal case and that the later false comes from the move.
    ASSERT_TRUE(enterDirectory("C"));
    ASSERT_TRUE(leaveDirectory());
    EXPECT_TRUE(returnedTo(e));

    ASSERT_TRUE(enterDirectory("B"));
    // The process stands inside B while B moves, so its parent changes under it and ".." now leads
    // to "outside".
    check(rename(scratch.at("tree/A/B").c_str(), scratch.at("outside/B").c_str()) == 0, "rename");
    // Leaving succeeds although it lands in the wrong directory, so success here does not prove
    // the way back. That is why returnedTo has to be asked after each return.
    ASSERT_TRUE(leaveDirectory());
    EXPECT_TRUE(idOf(".") == idOf(scratch.at("outside")));
    EXPECT_FALSE(returnedTo(e));
    closeEnumeration(e);
}

TEST_F(Posix, DirectoryRenamedInPlaceWhileEnumeratedIsStillTheOne) {
    scratch.makeDir("tree/A/B");
    check(chdir("A") == 0, "chdir A");
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(enterDirectory("B"));
    // The path of the enumerated directory changes from A to Z but the directory does not, so a
    // comparison of paths would wrongly say no.
    check(rename(scratch.at("tree/A").c_str(), scratch.at("tree/Z").c_str()) == 0, "rename");
    ASSERT_TRUE(leaveDirectory());
    EXPECT_TRUE(returnedTo(e));
    closeEnumeration(e);
}

// The start is held as the directory itself, not its name: renamed, it is still the way back.
TEST_F(Posix, WalkStartIsFoundAgainAfterItWasRenamed) {
    fileId held = idOf(".");
    int before = openDescriptorCount();
    ASSERT_TRUE(holdWalkStart());
    check(chdir(scratch.at("outside").c_str()) == 0, "chdir");
    check(rename(scratch.at("tree").c_str(), scratch.at("renamed").c_str()) == 0, "rename");
    // A new directory takes the old name. Going back by path would succeed and land in this one,
    // which has another identity than the one held.
    scratch.makeDir("tree");
    EXPECT_TRUE(returnToWalkStart());
    EXPECT_TRUE(idOf(".") == held);
    releaseWalkStart();
    // Whatever descriptor the hold needs is closed again by the release.
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(Posix, OnlyRealSubdirectoriesAreEntered) {
    scratch.makeDir("outside/D");
    scratch.write("tree/FILE.H", "");
    check(symlink(scratch.at("outside/D").c_str(), scratch.at("tree/LINK").c_str()) == 0,
          "symlink");
    check(symlink("LOOP", scratch.at("tree/LOOP").c_str()) == 0, "symlink");
    fileId here = idOf(".");
    // The names cover a link to a real directory, a link to itself, a regular file and a name that
    // does not exist. The directory is compared after each, so a failure names its culprit.
    for (const char* name : {"LINK", "LOOP", "FILE.H", "MISSING"}) {
        EXPECT_FALSE(enterDirectory(name)) << name;
        EXPECT_TRUE(idOf(".") == here) << name;
    }
}

TEST_F(Posix, FileChangedWhileOpenIsReadAsItNowIs) {
    std::string path = scratch.at("tree/F.H");
    scratch.write("tree/F.H", std::string(100, 'a'));
    unsigned char buffer[64];
    std::uint64_t size = 0;

    sourceHandle f = openSource("F.H", &size);
    ASSERT_NE(f, noSource);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(readSource(f, buffer, sizeof buffer), 64);
    check(truncate(path.c_str(), 10) == 0, "truncate");
    // The read position is 64 and the file now ends at 10, so the answer is end of file, not an
    // error.
    EXPECT_EQ(readSource(f, buffer, sizeof buffer), 0);
    closeSource(f);

    scratch.write("tree/F.H", std::string(100, 'b'));
    f = openSource("F.H", &size);
    ASSERT_NE(f, noSource);
    EXPECT_EQ(readSource(f, buffer, sizeof buffer), 64);
    check(unlink(path.c_str()) == 0, "unlink");
    // An open file keeps its contents after its name is gone: 64 of the 100 bytes were read, and
    // the other 36 are still there.
    EXPECT_EQ(readSource(f, buffer, sizeof buffer), 36);
    EXPECT_EQ(readSource(f, buffer, sizeof buffer), 0);
    closeSource(f);

    scratch.write("tree/F.H", std::string(10, 'c'));
    f = openSource("F.H", &size);
    ASSERT_NE(f, noSource);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(readSource(f, buffer, sizeof buffer), 10);
    EXPECT_EQ(readSource(f, buffer, sizeof buffer), 0);
    {
        int w = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        check(w >= 0 && write(w, "dddd", 4) == 4, "append");
        close(w);
    }
    // An end of file reported once is not final: the next read finds the four bytes appended
    // since.
    EXPECT_EQ(readSource(f, buffer, sizeof buffer), 4);
    closeSource(f);
}

// Opening a FIFO for reading can block until a writer comes, and /dev/zero never ends, so such
// names have to be refused and not read. The loop of two links and the missing name cannot be
// opened at all.
TEST_F(Posix, OnlyRegularFilesAreOpenedAsSources) {
    check(mkfifo(scratch.at("tree/FIFO.H").c_str(), 0644) == 0, "mkfifo");
    check(symlink("/dev/zero", scratch.at("tree/ZERO.H").c_str()) == 0, "symlink");
    check(symlink("LOOPB.H", scratch.at("tree/LOOPA.H").c_str()) == 0, "symlink");
    check(symlink("LOOPA.H", scratch.at("tree/LOOPB.H").c_str()) == 0, "symlink");
    scratch.makeDir("tree/DIR.H");
    int before = openDescriptorCount();
    std::uint64_t size = 0;
    for (const char* name : {"FIFO.H", "ZERO.H", "LOOPA.H", "DIR.H", "MISSING.H"}) {
        EXPECT_EQ(openSource(name, &size), noSource) << name;
    }
    // A refusal that comes after the file was opened must close it again.
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(Posix, ALinkIsOpenedOnlyWhenItNamesARegularFile) {
    check(mkfifo(scratch.at("FIFO").c_str(), 0644) == 0, "mkfifo");
    check(symlink(scratch.at("FIFO").c_str(), scratch.at("tree/FIFO.H").c_str()) == 0, "symlink");
    scratch.write("tree/REAL.H", "class Real;");
    check(symlink("REAL.H", scratch.at("tree/LINK.H").c_str()) == 0, "symlink");
    // Opening a FIFO for writing blocks until someone opens it for reading. The writer thus shows
    // even a brief opening that openSource would otherwise hide by returning noSource.
    blockedFifoWriter writer(scratch.at("FIFO"));
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);
    std::map<std::string, sourceHandle> opened;
    dirEntry entry;
    while (nextEntry(e, &entry)) {
        if (entry.name[0] != '.') {
            std::uint64_t size = 0;
            // Only a name listed as neither directory nor link is passed as plain. REAL.H is;
            // LINK.H and FIFO.H, both links here, are not.
            bool plain = (entry.attributes & (attrDirectory | attrReparsePoint)) == 0;
            opened[entry.name] = openSource(entry.name, &size, plain);
        }
    }
    closeEnumeration(e);
    // at throws for a name that was never listed, so a missing entry cannot pass as a refused one.
    EXPECT_EQ(opened.at("FIFO.H"), noSource);
    EXPECT_TRUE(writer.stillBlocked()) << "the FIFO was opened";
    for (const char* name : {"REAL.H", "LINK.H"}) {
        EXPECT_NE(opened.at(name), noSource) << name;
        closeSource(opened.at(name));
    }
}

// A name listed as a plain file is opened without a look first; swapped for a FIFO in between,
// it is still not read.
TEST_F(Posix, FileListedAsPlainAndSwappedForAFifoIsNotRead) {
    scratch.write("tree/F.H", "class F;");
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);
    dirEntry entry;
    // Stops with entry holding F.H. If the listing ends first, the assertion below catches it.
    while (nextEntry(e, &entry) && std::strcmp(entry.name, "F.H") != 0) {
    }
    ASSERT_STREQ(entry.name, "F.H");
    EXPECT_EQ(entry.attributes, attrArchive);
    std::uint64_t size = 0;
    sourceHandle f = openSource(entry.name, &size, true);
    ASSERT_NE(f, noSource);
    EXPECT_EQ(size, 8u);
    closeSource(f);

    check(mkfifo(scratch.at("FIFO").c_str(), 0644) == 0, "mkfifo");
    // The rename replaces F.H in one step, while entry still describes the plain file listed
    // earlier, so the next call passes a claim that no longer holds.
    check(rename(scratch.at("FIFO").c_str(), scratch.at("tree/F.H").c_str()) == 0, "rename");
    int before = openDescriptorCount();
    EXPECT_EQ(openSource(entry.name, &size, true), noSource);
    EXPECT_EQ(openDescriptorCount(), before);
    closeEnumeration(e);
}

// The names of the current directory in the order that reading it gives them.
std::vector<std::string> namesInReadOrder() {
    DIR* d = opendir(".");
    check(d != nullptr, "opendir .");
    std::vector<std::string> names;
    // This read can pass through the wrapper too, so the fault must not be armed here. Names are
    // copied because the next readdir may overwrite the entry.
    while (const dirent* entry = readdir(d)) {
        names.emplace_back(entry->d_name);
    }
    closedir(d);
    return names;
}

struct failedReadCase {
    const char* name;
    int entriesBefore; // -1: all but the last
    int error;
};

void PrintTo(const failedReadCase& c, std::ostream* os) {
    *os << c.name;
}

class PosixFailedRead : public Posix, public testing::WithParamInterface<failedReadCase> {
  protected:
    void SetUp() override {
        if (!CLASSTREE_READDIR_WRAPPED) {
            GTEST_SKIP() << "the linker here cannot wrap readdir, which injects the failure";
        }
        Posix::SetUp();
        // Ten files with "." and ".." make the twelve entries the test counts on.
        for (int i = 0; i < 10; ++i) {
            scratch.write("tree/F" + std::to_string(i) + ".H", "");
        }
    }
    void TearDown() override {
        // The fault is global and outlives the fixture, so it is cleared for the tests that
        // follow.
        injectedFault = {};
        Posix::TearDown();
    }

    // Opens the enumeration with every read after the first `entries` failing with `error`.
    enumeration* openFailingAfter(int entries, int error) {
        // The fields left out take their defaults, so types are not hidden here and the failure
        // count starts at 0.
        injectedFault = {true, entries, error, 0};
        enumeration* e = openEnumeration();
        // Disarmed at once, so that later reads work again. failedReads keeps its value for the
        // caller to check.
        injectedFault.armed = false;
        return e;
    }
};

TEST_P(PosixFailedRead, KeepsTheEntriesReadBeforeIt) {
    const failedReadCase& c = GetParam();
    // The order is taken from the directory itself, since it depends on the file system. Nothing
    // may change the directory between this read and the failing one.
    std::vector<std::string> order = namesInReadOrder();
    ASSERT_EQ(order.size(), 12u);
    // With twelve entries, -1 becomes 11: the read of the last one fails.
    std::size_t before = c.entriesBefore < 0 ? order.size() - 1 : std::size_t(c.entriesBefore);
    std::map<std::string, unsigned> expected;
    for (std::size_t i = 0; i < before; ++i) {
        expected[order[i]] = order[i] == "." || order[i] == ".." ? attrDirectory : attrArchive;
    }

    enumeration* e = openFailingAfter(static_cast<int>(before), c.error);
    // Exactly one failed read means that the fault was reached and that the layer did not read on
    // after it.
    ASSERT_EQ(injectedFault.failedReads, 1) << "the failure was not injected";
    ASSERT_NE(e, nullptr) << "the listing was given up";
    EXPECT_EQ(listAll(e), expected);
    closeEnumeration(e);
}

// FirstRead expects an enumeration that opens and lists nothing, not a null one.
INSTANTIATE_TEST_SUITE_P(Reads, PosixFailedRead,
                         testing::Values(failedReadCase{"FirstRead", 0, EIO},
                                         failedReadCase{"SecondRead", 1, EIO},
                                         failedReadCase{"MidListing", 6, EIO},
                                         failedReadCase{"LastEntry", -1, EIO},
                                         failedReadCase{"EntryThatDoesNotFit", 6, EOVERFLOW}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class PosixUnknownTypes : public Posix {
  protected:
    void SetUp() override {
        if (!CLASSTREE_READDIR_WRAPPED) {
            GTEST_SKIP() << "the linker here cannot wrap readdir, which hides the types";
        }
        Posix::SetUp();
    }
    void TearDown() override {
        injectedFault = {};
        Posix::TearDown();
    }
};

// Where the listing gives no types (ext2 without its filetype feature, some network and FUSE
// file systems), each entry is looked up and classified as its type would have it.
TEST_F(PosixUnknownTypes, EntriesAreClassifiedAsTheirRealTypesWouldHaveThem) {
    scratch.write("tree/FILE.H", "class A;");
    scratch.makeDir("tree/SUB");
    scratch.makeDir("outside/D");
    check(symlink("SUB", scratch.at("tree/TODIR").c_str()) == 0, "symlink");
    check(symlink("FILE.H", scratch.at("tree/TOFILE.H").c_str()) == 0, "symlink");
    check(symlink(scratch.at("outside/D").c_str(), scratch.at("tree/OUT").c_str()) == 0, "symlink");
    check(symlink("nowhere", scratch.at("tree/DANGLING.H").c_str()) == 0, "symlink");
    check(symlink("LOOP.H", scratch.at("tree/LOOP.H").c_str()) == 0, "symlink");
    check(mkfifo(scratch.at("tree/FIFO.H").c_str(), 0644) == 0, "mkfifo");
    check(mkfifo(scratch.at("outside/FIFO").c_str(), 0644) == 0, "mkfifo");
    check(symlink(scratch.at("outside/FIFO").c_str(), scratch.at("tree/TOFIFO.H").c_str()) == 0,
          "symlink");
    // FIFO.H is missing on purpose. TOFIFO.H stays, but as a bare link like the dangling one,
    // since its target is neither a directory nor a regular file.
    const std::map<std::string, unsigned> expected = {
        {".", attrDirectory},
        {"..", attrDirectory},
        {"FILE.H", attrArchive},
        {"SUB", attrDirectory},
        {"TODIR", attrReparsePoint | attrDirectory},
        {"TOFILE.H", attrReparsePoint | attrArchive},
        {"OUT", attrReparsePoint | attrDirectory},
        {"DANGLING.H", attrReparsePoint},
        {"LOOP.H", attrReparsePoint},
        {"TOFIFO.H", attrReparsePoint},
    };

    // The first listing is taken without interference and compared with the same map, so a
    // difference in the second can only come from the hidden types.
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(listAll(e), expected) << "with the types the listing gives";
    closeEnumeration(e);

    injectedFault.typesHidden = true;
    e = openEnumeration();
    injectedFault.typesHidden = false;
    // The ten expected entries and the FIFO make 11. The FIFO is read as well, and dropped only
    // once it has been looked up.
    ASSERT_EQ(injectedFault.entriesHidden, 11) << "the types were not hidden";
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(listAll(e), expected) << "with every type unknown";
    closeEnumeration(e);
}

TEST_F(PosixFailedRead, ForLackOfMemoryEndsTheRunAsAFailedAllocationDoes) {
    if (CLASSTREE_EMULATED) {
        GTEST_SKIP() << "the death test forks, and a process forked under QEMU user mode may "
                        "never run (qemu-aarch64 7.2 hangs so on newer kernels)";
    }
    // The statement runs in a child process, so the fault armed there does not reach this one.
    // Unlike EIO, ENOMEM must not yield a partial listing: the pattern demands exactly this one
    // message.
    EXPECT_EXIT(openFailingAfter(6, ENOMEM), testing::ExitedWithCode(1),
                "^classtree: out of memory\n$");
}

// Never false; the compiler cannot know it, so it can neither drop the recursion below nor turn
// it into a loop.
volatile bool deeper = true;

// Recursion until the stack overflows.
[[gnu::noinline]] int overflow(volatile char* previous) {
    // Each call takes at least 1 KiB, so a stack of 8 MiB is used up within 8192 calls.
    volatile char frame[1024];
    frame[0] = previous != nullptr ? previous[0] : 1;
    return deeper ? overflow(frame) + frame[0] : frame[0];
}

// The terminal's mode is given back from a handler; a stack that has overflowed leaves the
// handler no room, so it must run on a stack of its own.
TEST(PosixConsole, StackOverflowWhileTheTerminalIsHeldGivesItsModeBack) {
    if (CLASSTREE_EMULATED) {
        GTEST_SKIP() << "a process forked under QEMU user mode may never run";
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_TRUE(grantpt(master) == 0 && unlockpt(master) == 0) << std::strerror(errno);
    // ptsname returns a pointer to a buffer that a later call may overwrite, so the name is
    // copied.
    std::string slave = ptsname(master);
    struct termios before;
    ASSERT_EQ(tcgetattr(master, &before), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The pseudo-terminal becomes the child's controlling terminal and standard output.
        int tty = setsid() >= 0 ? open(slave.c_str(), O_RDWR) : -1;
        // A process must lead a session before it can take a controlling terminal, hence setsid
        // first. The exit codes 2 and 3 tell a failed setup from the death by signal that the test
        // expects.
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0 || dup2(tty, STDOUT_FILENO) < 0) {
            _exit(2);
        }
        // Drops any disposition inherited from the test process. It has to come before
        // startPlatform, or it would undo a handler installed there.
        signal(SIGSEGV, SIG_DFL);
        startPlatform();
        struct termios held;
        // Proves that the mode was really changed. Otherwise an untouched terminal would pass the
        // comparison at the end.
        if (tcgetattr(tty, &held) != 0 || (held.c_lflag & ECHO) != 0) {
            _exit(3);
        }
        _exit(overflow(nullptr));
    }
    int status = 0;
    // The mode is read only after the child is dead, so the handler has done its work by then. The
    // master stays open for that.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    struct termios after;
    ASSERT_EQ(tcgetattr(master, &after), 0);
    close(master);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with " << WEXITSTATUS(status);
    // The handler must also let the process die of the original signal, so that the parent sees
    // the real cause.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal was left in the walk's mode";
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

} // namespace
