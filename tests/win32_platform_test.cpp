/*
 * Calls the platform layer directly, inside this process, to list directories, enter and leave
 * them, and open and read sources. The layer works on names relative to the current directory, so
 * a test builds its tree, calls changeDirectory and then makes the calls it is about; TearDown
 * moves back out before the scratch tree is deleted. An open enumeration also stands for the
 * directory it was opened in, and returnedTo tells whether the current directory is that same one.
 * Tests that need links, pipes or a rename by the host are skipped where these cannot be made.
 */
#include "platform/platform.h"
#include "win32_scratch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

namespace {

// Runs the platform calls inside a scratch tree and goes back where it was afterwards.
class WindowsPlatform : public testing::Test {
  protected:
    void SetUp() override {
        // Remembered before the test moves into its tree. Windows does not delete a directory that
        // is a process's current one, so the scratch tree could not be removed without going back.
        char here[MAX_PATH];
        ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, here), 0u);
        previous = here;
    }
    // The layer lets go of the scratch tree, which it holds open while it is there.
    void TearDown() override { changeDirectory(previous.c_str()); }

    // Collects the current directory into a map, so that comparisons do not depend on the order of
    // entries.
    std::map<std::string, unsigned> entriesHere() {
        std::map<std::string, unsigned> found;
        enumeration* e = openEnumeration();
        EXPECT_NE(e, nullptr);
        // The check above does not stop the function: ASSERT needs a void return type, so a null
        // enumeration is ruled out again here.
        if (e != nullptr) {
            dirEntry entry;
            while (nextEntry(e, &entry)) {
                // Looked up before it is stored, because the map would silently merge a name
                // reported twice.
                EXPECT_EQ(found.count(entry.name), 0u) << entry.name << " reported twice";
                found[entry.name] = entry.attributes;
            }
            closeEnumeration(e);
        }
        return found;
    }

    winScratch scratch;
    std::string previous;
};

TEST_F(WindowsPlatform, EnumerationGivesEveryEntryWithTheWordWindowsGivesButNotDotAndDotDot) {
    scratch.write("tree/PLAIN.H", "");
    scratch.write("tree/HIDDEN.H", "", 0x22);
    scratch.write("tree/SYSTEM", "", 0x24);
    scratch.write("tree/READONLY.C", "", 0x21);
    scratch.makeDir("tree/SUB");
    scratch.makeDir("tree/HIDDIR", 0x12);
    bool linked = scratch.linkToDirectory("tree/LINK", "SUB");
    ASSERT_EQ(changeDirectory(scratch.at("tree").c_str()), 0);

    // PLAIN.H was given no attributes, and a new file gets the archive bit 0x20 by itself. As
    // whole maps are compared, "." and ".." would show up as surplus entries.
    std::map<std::string, unsigned> expected = {{"PLAIN.H", 0x20}, {"HIDDEN.H", 0x22},
                                                {"SYSTEM", 0x24},  {"READONLY.C", 0x21},
                                                {"SUB", 0x10},     {"HIDDIR", 0x12}};
    if (linked) {
        expected["LINK"] = 0x410;
    }
    EXPECT_EQ(entriesHere(), expected);
}

TEST_F(WindowsPlatform, OnlyAPlainSubdirectoryIsEnteredAndLeavingComesBack) {
    scratch.makeDir("tree/SUB");
    scratch.write("tree/FILE.H", "");
    if (!scratch.linkToDirectory("tree/LINK", "SUB")) {
        GTEST_SKIP() << "no way to make a link to a directory here";
    }
    ASSERT_EQ(changeDirectory(scratch.at("tree").c_str()), 0);
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);

    EXPECT_FALSE(enterDirectory("LINK")) << "entered through a link";
    EXPECT_FALSE(enterDirectory("FILE.H"));
    EXPECT_FALSE(enterDirectory("MISSING"));
    // A refused entry must leave the current directory where it was, which this checks after three
    // refusals.
    EXPECT_TRUE(returnedTo(e));
    ASSERT_TRUE(enterDirectory("SUB"));
    EXPECT_FALSE(returnedTo(e)) << "inside SUB";
    ASSERT_TRUE(leaveDirectory());
    EXPECT_TRUE(returnedTo(e));
    closeEnumeration(e);
}

TEST_F(WindowsPlatform, ADirectoryReplacedAtTheSamePathIsNotTheOneEnumerated) {
    scratch.makeDir("tree/SUB");
    ASSERT_EQ(changeDirectory(scratch.at("tree/SUB").c_str()), 0);
    // Stays open over the rename and stands for the original SUB, whatever happens to its path.
    enumeration* e = openEnumeration();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(leaveDirectory());
    // Windows itself keeps a directory that is being enumerated from being renamed.
    EXPECT_FALSE(MoveFileA(scratch.at("tree/SUB").c_str(), scratch.at("tree/OLD").c_str()));
    if (!scratch.renameFromHost("tree/SUB", "OLD")) {
        GTEST_SKIP() << "nothing here can rename a directory that is in use";
    }
    ASSERT_TRUE(CreateDirectoryA(scratch.at("tree/SUB").c_str(), nullptr));
    ASSERT_TRUE(enterDirectory("SUB"));
    // Entering by name worked, yet this is a new directory at the old path, so comparing paths
    // would wrongly give true.
    EXPECT_FALSE(returnedTo(e));
    closeEnumeration(e);
}

TEST_F(WindowsPlatform, SourcesAreReadAsRawBytesAndOnlyFromFiles) {
    // Twenty bytes with a CR before LF, a lone CR and 0x1A, which reading in text mode would
    // change or stop at.
    std::string content = "class A\r\n{\r};\x1a tail\n";
    scratch.write("tree/RAW.H", content);
    scratch.makeDir("tree/DIR.H");
    ASSERT_EQ(changeDirectory(scratch.at("tree").c_str()), 0);

    std::uint64_t size = 0;
    sourceHandle file = openSource("RAW.H", &size);
    ASSERT_NE(file, noSource);
    EXPECT_EQ(size, content.size());
    std::string read;
    // Smaller than the content, so at least five reads are needed to get its 20 bytes. The loop
    // ends on zero or on a negative result, and the comparison after it would show an early stop.
    unsigned char buffer[4];
    for (long n; (n = readSource(file, buffer, sizeof buffer)) > 0;) {
        read.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
    }
    closeSource(file);
    EXPECT_EQ(read, content);
    EXPECT_EQ(openSource("DIR.H", &size), noSource);
    EXPECT_EQ(openSource("MISSING.H", &size), noSource);
}

std::string readAll(sourceHandle file) {
    std::string read;
    unsigned char buffer[64];
    for (long n; (n = readSource(file, buffer, sizeof buffer)) > 0;) {
        read.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
    }
    return read;
}

// The last argument of openSource says whether the listing showed the entry as a plain file. If it
// did and the entry is now a reparse point, it was changed in between and must be refused. If the
// listing already showed a link, it is followed.
TEST_F(WindowsPlatform, AReparsePointInPlaceOfAFileListedAsPlainIsNotOpenedButAListedLinkIsRead) {
    std::string content = "class Target {\n";
    scratch.write("tree/TARGET.H", content);
    bool link = scratch.linkToFile("tree/LINK.H", "TARGET.H");
    bool junction = scratch.junctionToFile("tree/JUNCTION.H", "TARGET.H");
    if (!link && !junction) {
        GTEST_SKIP() << "no way to make a reparse point that leads to a file here";
    }
    ASSERT_EQ(changeDirectory(scratch.at("tree").c_str()), 0);
    std::uint64_t size = 0;
    if (link) {
        EXPECT_EQ(openSource("LINK.H", &size, true), noSource)
            << "a link the listing did not show was followed";
        sourceHandle file = openSource("LINK.H", &size, false);
        ASSERT_NE(file, noSource) << "a link the listing showed is not read";
        // The size is that of the target, not of the link.
        EXPECT_EQ(size, content.size());
        EXPECT_EQ(readAll(file), content);
        closeSource(file);
    }
    if (junction) {
        EXPECT_EQ(openSource("JUNCTION.H", &size, true), noSource)
            << "a junction the listing did not show was followed to a file";
    }
}

TEST_F(WindowsPlatform, APipeIsNotReadHoweverItWasListedOrReached) {
    scratch.write("tree/PLAIN.H", "class Plain {\n");
    if (!scratch.fifoFromHost("tree/FIFO.H") ||
        !scratch.hostLinkToFile("tree/TOFIFO.H", "FIFO.H")) {
        GTEST_SKIP() << "no way to make a pipe in a directory here";
    }
    ASSERT_EQ(changeDirectory(scratch.at("tree").c_str()), 0);
    std::uint64_t size = 0;
    for (const char* name : {"FIFO.H", "TOFIFO.H"}) {
        // The pipe is tried directly and through a link, with either value of the flag, so no
        // combination may open it.
        for (bool listedAsPlainFile : {true, false}) {
            sourceHandle file = openSource(name, &size, listedAsPlainFile);
            EXPECT_EQ(file, noSource) << name << (listedAsPlainFile ? ", listed as plain" : "");
            if (file != noSource) {
                closeSource(file);
            }
        }
    }
    // The counterpart: the same flag does open a real file, so the refusals above are not due to
    // the flag alone.
    sourceHandle plain = openSource("PLAIN.H", &size, true);
    EXPECT_NE(plain, noSource) << "a plain file is opened itself";
    if (plain != noSource) {
        closeSource(plain);
    }
}

} // namespace
