/*
 * Drives the directory walk and the program's run function against an in-memory platform held in
 * the global `fake`. A test scripts directories and file contents there, runs the walk, then reads
 * back the paths whose opening was attempted, the log of directory and screen calls, and the class
 * table with its `lastIndex`. These globals outlive a single walk, so the fixture resets them
 * before each test, and a test that walks twice must put the current directory back itself. The
 * later fixtures build on the first one, adding a tree that shifts during the walk and a whole
 * program run with captured output.
 */
#include "driver/run.h"
#include "driver/walk.h"
#include "extract/class_table.h"
#include "fake_platform.h"
#include "in_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

using paths = std::vector<std::string>;

class Walk : public testing::Test {
  protected:
    void SetUp() override {
        resetFake();
        reset();
    }

    // Replaces only the entries, so flags such as `cannotEnter` or `leaveTo` that were set earlier
    // on the same path survive. Listing a name here gives it no content: that takes a separate
    // call to `file`.
    void dir(const std::string& path, std::vector<fakeEntry> entries) {
        fake.dirs[path].entries = std::move(entries);
    }
    void file(const std::string& path, const std::string& content) {
        fake.files[path].content = content;
    }
    // Matches whole log lines, so "leave" counts every return to a parent, while an enter has to
    // be asked for with its directory name.
    int count(const std::string& call) const {
        return static_cast<int>(std::count(fake.calls.begin(), fake.calls.end(), call));
    }
};

// Only the exact word 0x10 leads to an enter: 0x11, 0x12, 0x30 and 0x410 do not. Names with a
// fitting extension are opened unless their word is 0x22 or 0x24, which is why HIDDIR.H with 0x12
// is opened but HIDDEN.H with 0x22 is not.
TEST_F(Walk, AttributeWordsDecideWhatIsEnteredAndWhatIsScanned) {
    dir("/", {{"D10", 0x10},
              {"D11", 0x11},
              {"D12", 0x12},
              {"HIDDIR.H", 0x12},
              {"HIDDEN.H", 0x22},
              {"SYSTEM.H", 0x24},
              {"INC.H", 0x30},
              {"LINK", 0x410},
              {"LINKED.H", 0x410},
              {"FILE.H", 0x20},
              {"READONLY.H", 0x21},
              {"PLAIN.H", 0x00}});
    // Each directory gets a file that could be scanned, so entering the wrong one would show up as
    // an extra path ending in IN.H.
    for (const char* d : {"/D10", "/D11", "/D12", "/HIDDIR.H", "/LINK", "/INC.H", "/LINKED.H"}) {
        dir(d, {{"IN.H", 0x20}});
    }
    fake.cwd = "/";
    walkDirectory();

    EXPECT_EQ(fake.opened, (paths{"/D10/IN.H", "/HIDDIR.H", "/INC.H", "/LINKED.H", "/FILE.H",
                                  "/READONLY.H", "/PLAIN.H"}));
    EXPECT_EQ(count("enter D10"), 1);
    // The three calls are the enter of D10, its leave, and the leave of the start directory.
    EXPECT_EQ(fake.calls.size(), 3u) << "only D10 is entered, and every level is left once";
}

// All seven names are opened, but those with 0x10 or 0x400 in their word must stay out of the
// second list. LINK.H with 0x420 is one: the 0x20 in it does not make it a plain file.
TEST_F(Walk, OnlyFilesListedWithoutTheDirectoryOrLinkBitAreOpenedAsListedPlainFiles) {
    dir("/", {{"FILE.H", 0x20},
              {"READONLY.H", 0x21},
              {"PLAIN.H", 0x00},
              {"LINK.H", 0x420},
              {"DANGLING.H", 0x400},
              {"INC.H", 0x30},
              {"HIDDIR.H", 0x12}});
    walkDirectory();
    EXPECT_EQ(fake.opened, (paths{"/FILE.H", "/READONLY.H", "/PLAIN.H", "/LINK.H", "/DANGLING.H",
                                  "/INC.H", "/HIDDIR.H"}));
    EXPECT_EQ(fake.openedAsListedPlainFiles, (paths{"/FILE.H", "/READONLY.H", "/PLAIN.H"}));
}

TEST_F(Walk, DirectoryWithAnExtensionIsOpenedAsAFileAndRecordsNothing) {
    dir("/", {{"INC.H", 0x30}});
    dir("/INC.H", {{"X.H", 0x20}});
    walkDirectory();
    EXPECT_EQ(fake.opened, (paths{"/INC.H"}));
    // -1 is the index of an empty table; the first recorded class gets 0.
    EXPECT_EQ(lastIndex, -1);
}

// Cutting at the first dot makes "A.B.H" end in "B.H" and "..H" in ".H", so both are refused,
// while ".H" leaves "H" and passes. The comparison is exact: lower case or a trailing space is
// enough to fail.
TEST_F(Walk, ExtensionIsEverythingAfterTheFirstDotInUpperCase) {
    std::vector<fakeEntry> entries;
    for (const char* name : {"x.cpp", "X.Cpp", "README", "x.", ".H", "a.b.cpp", "A.B.H", "X.HPP",
                             "X.H ", "X.CPP", "X.C", "X.H", "..H", "X.CC"}) {
        entries.push_back({name, 0x20});
    }
    dir("/", entries);
    walkDirectory();
    EXPECT_EQ(fake.opened, (paths{"/.H", "/X.CPP", "/X.C", "/X.H"}));
}

TEST_F(Walk, SubdirectoryIsWalkedCompletelyWhenItsEntryIsMet) {
    dir("/", {{"SUB", 0x10}, {"A.H", 0x20}, {"NEXT", 0x10}, {"Z.H", 0x20}});
    dir("/SUB", {{"B.CPP", 0x20}, {"DEEP", 0x10}, {"C.C", 0x20}});
    dir("/SUB/DEEP", {{"D.H", 0x20}});
    dir("/NEXT", {{"E.H", 0x20}});
    file("/A.H", "class A : B {");
    file("/SUB/B.CPP", "class B {");
    walkDirectory();
    EXPECT_EQ(fake.opened,
              (paths{"/SUB/B.CPP", "/SUB/DEEP/D.H", "/SUB/C.C", "/A.H", "/NEXT/E.H", "/Z.H"}));
    EXPECT_EQ(lastIndex, 1);
    EXPECT_EQ(classTable[0].className, "B");
    EXPECT_EQ(classTable[1].className, "A");
    EXPECT_EQ(classTable[1].baseName, "B");
}

// Every level is left when it ends, the starting one included: SUB, OTHER and TOP give three
// leaves, and the last one ends in "/".
TEST_F(Walk, EndsInTheParentOfWhereItStarted) {
    dir("/", {{"TOP", 0x10}});
    dir("/TOP", {{"SUB", 0x10}, {"OTHER", 0x10}});
    dir("/TOP/SUB", {{"X.H", 0x20}});
    dir("/TOP/OTHER", {});
    fake.cwd = "/TOP";
    walkDirectory();
    EXPECT_EQ(fake.cwd, "/");
    EXPECT_EQ(count("leave"), 3);
}

// Entering "." would list the same directory again without end, and ".." would climb out of the
// level being walked.
TEST_F(Walk, DotAndDotDotAreNeverEntered) {
    dir("/", {{".", 0x10}, {"..", 0x10}, {"SUB", 0x10}});
    dir("/SUB", {{".", 0x10}, {"..", 0x10}, {"X.H", 0x20}});
    walkDirectory();
    EXPECT_EQ(fake.calls, (paths{"enter SUB", "leave", "leave"}));
    EXPECT_EQ(fake.opened, (paths{"/SUB/X.H"}));
}

// The failed attempt is logged but must have no matching leave, because the walk never went down.
// The single leave belongs to the start directory.
TEST_F(Walk, DirectoryThatCannotBeEnteredIsSkipped) {
    dir("/", {{"A.H", 0x20}, {"LOCKED", 0x10}, {"B.H", 0x20}});
    dir("/LOCKED", {{"X.H", 0x20}});
    fake.dirs["/LOCKED"].cannotEnter = true;
    walkDirectory();
    EXPECT_EQ(fake.opened, (paths{"/A.H", "/B.H"}));
    EXPECT_EQ(fake.calls, (paths{"enter LOCKED", "leave"}));
}

// BROKEN fails at once and HALF after two entries, so THREE.H is never seen. Both were entered and
// still have to be left, or A.H would be looked for in the wrong directory.
TEST_F(Walk, EnumerationThatFailsEndsItsLevel) {
    dir("/", {{"BROKEN", 0x10}, {"HALF", 0x10}, {"A.H", 0x20}});
    dir("/BROKEN", {{"X.H", 0x20}});
    fake.dirs["/BROKEN"].enumerationFails = true;
    dir("/HALF", {{"ONE.H", 0x20}, {"TWO.H", 0x20}, {"THREE.H", 0x20}});
    fake.dirs["/HALF"].failAfter = 2;
    walkReport walked = walkDirectory();
    EXPECT_EQ(fake.opened, (paths{"/HALF/ONE.H", "/HALF/TWO.H", "/A.H"}));
    EXPECT_EQ(count("leave"), 3);
    EXPECT_EQ(fake.cwd, "/");
    EXPECT_EQ(walked.startListingError, 0) << "a subdirectory that cannot be listed is not told of";
}

TEST_F(Walk, StartDirectoryThatCannotBeListedIsToldOfUntilAWalkCanListIt) {
    dir("/", {{"A.H", 0x20}});
    fake.dirs["/"].enumerationFails = true;
    EXPECT_EQ(walkDirectory().startListingError, EACCES);
    EXPECT_EQ(fake.opened, paths{});
    fake.dirs["/"].enumerationFails = false;
    // The first walk left its start directory on ending, so the position is set again before the
    // second.
    fake.cwd = "/";
    EXPECT_EQ(walkDirectory().startListingError, 0);
    EXPECT_EQ(fake.opened, paths{"/A.H"});
}

class WalkMovedAway : public Walk {
  protected:
    void SetUp() override {
        Walk::SetUp();
        dir("/", {{"TOP", 0x10}, {"LATE.H", 0x20}});
        dir("/TOP", {{"MOVED", 0x10}, {"AFTER.H", 0x20}, {"NEXT", 0x10}});
        dir("/TOP/MOVED", {{"IN.H", 0x20}});
        dir("/TOP/NEXT", {{"N.H", 0x20}});
        dir("/OUT", {{"OUTSIDE.H", 0x20}, {"SIDE", 0x10}});
        dir("/OUT/INNER", {});
        // ".." from the moved directory now leads into /OUT/INNER, outside the tree.
        fake.dirs["/TOP/MOVED"].leaveTo = "/OUT/INNER";
    }
};

// The leave from MOVED lands outside the tree, so the walk returns to its start and enters TOP
// again. It then goes on with the entry after MOVED instead of repeating the listing, so IN.H is
// opened once.
TEST_F(WalkMovedAway, SubdirectoryMovedDuringItsWalkIsLeftAndTheRestIsWalkedFromTheStart) {
    EXPECT_TRUE(walkDirectory().treeChanged);
    EXPECT_EQ(fake.opened, (paths{"/TOP/MOVED/IN.H", "/TOP/AFTER.H", "/TOP/NEXT/N.H", "/LATE.H"}));
    EXPECT_EQ(fake.calls, (paths{"enter TOP", "enter MOVED", "leave", "return to start",
                                 "enter TOP", "enter NEXT", "leave", "leave", "leave"}));
}

// The second "enter TOP" is logged but fails. No leave follows it, and LATE.H in the start
// directory is not reached either.
TEST_F(WalkMovedAway, WalkEndsWhenTheWayBackDownIsNoLongerThere) {
    // TOP can be entered once: the walk cannot come down again.
    fake.dirs["/TOP"].enterLimit = 1;
    EXPECT_TRUE(walkDirectory().treeChanged);
    EXPECT_EQ(fake.opened, (paths{"/TOP/MOVED/IN.H"}));
    EXPECT_EQ(fake.calls,
              (paths{"enter TOP", "enter MOVED", "leave", "return to start", "enter TOP"}));
}

// Without a held start there is nothing to return to, so the log stops at the leave that went
// astray.
TEST_F(WalkMovedAway, WalkEndsWhenItsStartCouldNotBeHeld) {
    fake.cannotHoldStart = true;
    EXPECT_TRUE(walkDirectory().treeChanged);
    EXPECT_EQ(fake.opened, (paths{"/TOP/MOVED/IN.H"}));
    EXPECT_EQ(fake.calls, (paths{"enter TOP", "enter MOVED", "leave"}));
}

// Unlike a move, a removal needs no return to the start: the log holds three enters and four plain
// leaves, and the entries remaining at each level are still visited.
TEST_F(Walk, SubdirectoryRemovedDuringItsWalkIsToldOfAndTheRestIsWalked) {
    dir("/", {{"TOP", 0x10}, {"LATE.H", 0x20}});
    dir("/TOP", {{"GONE", 0x10}, {"AFTER.H", 0x20}});
    dir("/TOP/GONE", {{"DEEPER", 0x10}, {"IN.H", 0x20}});
    dir("/TOP/GONE/DEEPER", {});
    // Removed whole: the directory below it too.
    fake.dirs["/TOP/GONE"].removed = true;
    fake.dirs["/TOP/GONE/DEEPER"].removed = true;
    EXPECT_TRUE(walkDirectory().treeChanged);
    EXPECT_EQ(fake.opened, (paths{"/TOP/GONE/IN.H", "/TOP/AFTER.H", "/LATE.H"}));
    EXPECT_EQ(fake.calls, (paths{"enter TOP", "enter GONE", "enter DEEPER", "leave", "leave",
                                 "leave", "leave"}));
}

TEST_F(Walk, TreeThatStaysPutIsNotReportedAsChanged) {
    dir("/", {{"SUB", 0x10}, {"A.H", 0x20}});
    dir("/SUB", {{"B.H", 0x20}});
    EXPECT_FALSE(walkDirectory().treeChanged);
}

// GONE.H is listed but has no content set, so opening it fails. The path still appears in
// `opened`, which holds attempts and not successes.
TEST_F(Walk, FileThatCannotBeOpenedRecordsNothing) {
    dir("/", {{"GONE.H", 0x20}, {"A.H", 0x20}});
    file("/A.H", "class A;");
    walkDirectory();
    EXPECT_EQ(fake.opened, (paths{"/GONE.H", "/A.H"}));
    EXPECT_EQ(lastIndex, 0);
}

// The text puts a class in a comment, one in a string and one whose name follows a line break;
// none of the three is recorded. Chunk sizes from one byte to the whole text place a read boundary
// between every pair of neighbouring characters, and the result must not depend on it.
TEST_F(Walk, DeclarationsAcrossEveryReadBoundary) {
    dir("/", {{"A.H", 0x20}});
    std::string text = "/* class No; */ class\r\n Lost;\r\nclass Shape {\r\n"
                       "// x\r\nclass Circle : public Shape {\r\n\"class No;\" class Sq:Shape;";
    file("/A.H", text);
    for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        // Without emptying the table, rows from the previous chunk size would still be there and
        // `lastIndex` would not show this pass alone.
        reset();
        fake.cwd = "/";
        fake.readChunk = chunk;
        walkDirectory();
        ASSERT_EQ(lastIndex, 2);
        EXPECT_EQ(classTable[0].className, "Shape");
        EXPECT_EQ(classTable[1].className, "Circle");
        EXPECT_EQ(classTable[1].baseName, "Shape");
        EXPECT_EQ(classTable[2].className, "Sq");
    }
}

// Four reads of 4 bytes deliver the 16 good ones, ending in "cla". That fragment records nothing
// and must not spill over into B.H, whose class takes the next row.
TEST_F(Walk, ReadErrorEndsTheScanAndKeepsWhatWasRecorded) {
    dir("/", {{"A.H", 0x20}, {"B.H", 0x20}});
    file("/A.H", "class First;\nclass Sec : Base {");
    fake.files["/A.H"].errorAfter = 16; // "class First;\ncla"... up to "Sec" cut short
    file("/B.H", "class Next;");
    fake.readChunk = 4;
    walkDirectory();
    ASSERT_EQ(lastIndex, 1);
    EXPECT_EQ(classTable[0].className, "First");
    EXPECT_EQ(classTable[1].className, "Next");
}

// "class " takes 6 of the 10 bytes, leaving "Part". The end of the data closes a name already
// begun, so the shortened name is kept.
TEST_F(Walk, ReadErrorInsideANameRecordsThePartRead) {
    dir("/", {{"A.H", 0x20}});
    file("/A.H", "class Partial;");
    fake.files["/A.H"].errorAfter = 10;
    walkDirectory();
    ASSERT_EQ(lastIndex, 0);
    EXPECT_EQ(classTable[0].className, "Part");
}

class Run : public Walk {
  protected:
    // The argument pointers refer to `program` and `args`, so both must stay alive and unchanged
    // until the run returns. The exit status and the error text are left in members, and only
    // standard output is returned.
    std::string run(std::vector<std::string> args) {
        std::vector<char*> argv;
        std::string program = "classtree";
        argv.push_back(program.data());
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        status = runClassTree(static_cast<int>(argv.size()), argv.data());
        errors = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    // A `src` inside `src` reveals an argument applied twice: the walk would then start at
    // /src/src and miss S.H.
    void SetUp() override {
        Walk::SetUp();
        dir("/", {{"R.H", 0x20}, {"src", 0x10}});
        dir("/src", {{"S.H", 0x20}, {"src", 0x10}});
        dir("/src/src", {{"T.H", 0x20}});
        file("/R.H", "class R;");
        file("/src/S.H", "class S : R {");
        file("/src/src/T.H", "class T : S {");
    }

    int status = -1;
    std::string errors;
};

TEST_F(Run, WithoutArgumentsWalksTheCurrentDirectory) {
    EXPECT_EQ(run({}), "R\n\tS\n\t\tT\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake.opened, (paths{"/R.H", "/src/S.H", "/src/src/T.H"}));
}

// R heads the listing although R.H is not opened here, because S names it as its base.
TEST_F(Run, FirstArgumentIsAppliedOnceAndTheSecondHasNoEffect) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"src"}, {"src", "again"}, {"src", ""}, {"src", "x", "y"}}) {
        SetUp();
        EXPECT_EQ(run(args), "R\n\tS\n\t\tT\n");
        EXPECT_EQ(fake.opened, (paths{"/src/S.H", "/src/src/T.H"}));
        EXPECT_EQ(count("chdir src"), 1);
        EXPECT_EQ(errors, "");
    }
}

// The second argument is a directory that exists, yet it is not used as a fallback: R.H is opened
// first, so the walk began in "/". "--help" is treated as a directory name like any other.
TEST_F(Run, FirstArgumentThatCannotBeEnteredIsIgnoredAndTold) {
    struct {
        const char* arg;
        const char* reason;
    } cases[] = {{"missing", "No such file or directory"},
                 {"R.H", "Not a directory"},
                 {"", "No such file or directory"},
                 {"--help", "No such file or directory"},
                 {"locked", "Permission denied"}};
    for (const auto& c : cases) {
        SetUp();
        dir("/locked", {{"L.H", 0x20}});
        fake.dirs["/locked"].cannotEnter = true;
        EXPECT_EQ(run({c.arg, "src"}), "R\n\tS\n\t\tT\n") << c.arg;
        EXPECT_EQ(fake.opened, (paths{"/R.H", "/src/S.H", "/src/src/T.H"}));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors, "classtree: cannot enter \"" + std::string(c.arg) + "\": " + c.reason +
                              "; the current directory was examined instead\n");
    }
}

TEST_F(Run, TreeThatChangedDuringTheWalkIsToldAfterTheListing) {
    dir("/src/MOVED", {{"M.H", 0x20}});
    // Placed first, MOVED is read before S.H and T.H, so M names T as its base before T's own
    // declaration is seen. The listing must still nest M below T.
    fake.dirs["/src"].entries.insert(fake.dirs["/src"].entries.begin(), {"MOVED", 0x10});
    fake.dirs["/src/MOVED"].leaveTo = "/";
    file("/src/MOVED/M.H", "class M : T {");
    EXPECT_EQ(run({"nowhere"}), "R\n\tS\n\t\tT\n\t\t\tM\n");
    EXPECT_EQ(errors,
              "classtree: cannot enter \"nowhere\": No such file or directory; the current "
              "directory was examined instead\n"
              "classtree: the tree changed during the walk; the listing may be incomplete\n");
    EXPECT_EQ(status, 0);
}

// Each byte of a control character becomes one question mark, while the two-byte letter at the end
// is kept whole. Telling them apart depends on the UTF-8 locale, hence the skip when it is not
// installed.
TEST(StartDirectoryNotice, ShowsControlBytesOfTheArgumentAsQuestionMarks) {
    characterLocale l("C.UTF-8");
    if (!l.ok()) {
        GTEST_SKIP() << "C.UTF-8 is not installed";
    }
    EXPECT_EQ(startDirectoryNotice("a\x1b]0;x\x07\tb\x7f\n\xc3\xa9", ENOENT),
              "classtree: cannot enter \"a?]0;x??b??\xc3\xa9\": No such file or directory; the "
              "current directory was examined instead\n");
    // The literal is split so that the "1" is not read as part of the hex escape. The two bytes
    // before it form one control character and give two marks, and the invalid last byte gives
    // one. The prefix is 25 characters long, so 30 reaches just past these five.
    EXPECT_EQ(startDirectoryNotice("\xc2\x9b"
                                   "1m\xff",
                                   ENOENT)
                  .substr(0, 30),
              "classtree: cannot enter \"??1m?");
}

// A row left in the table beforehand must not appear in the listing, which shows that the run
// empties the table itself.
TEST_F(Run, EmptiesTheTableThenClearsListsAndWaits) {
    reset();
    findOrAppend("Stale");
    classTable[0].className = "Stale";
    classTable[0].baseName.clear();
    EXPECT_EQ(run({"src/src"}), "S\n\tT\n");
    EXPECT_EQ(fake.calls.back(), "wait");
    EXPECT_EQ(count("clear"), 1);
    EXPECT_EQ(count("wait"), 1);
    // Counting from the clear to the end of the log shows that no directory is left once the
    // display has begun.
    auto clear = std::find(fake.calls.begin(), fake.calls.end(), "clear");
    EXPECT_EQ(std::count(clear, fake.calls.end(), "leave"), 0)
        << "the display comes after the walk";
}

} // namespace
