/*
 * Runs the program as a process of its own on directory trees built in scratch directories, and
 * compares its exit status, listing and messages with text written out in full. A test writes its
 * sources, links and special files first, then sets any restrictive modes, then calls runBinary
 * with arguments, a working directory and options. Listings of several roots depend on the order
 * in which the file system returns entries, so the expected text is put together from readdir's
 * own order once the tree is complete. Parameterized suites hold one situation per case, and small
 * helpers generate both the declarations and the root listing expected from them. The last test
 * turns to the scratch directories themselves and checks that removing one leaves alone what its
 * links point to.
 */
#include "argument_cases.h"
#include "entry_order.h"
#include "extract/class_table.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Spelled out rather than built from tableCapacity, so a changed capacity or wording fails the
// cases that compare with it.
const std::string fullNotice =
    "classtree: the class table is full (50 names); later names were left out\n";
// Only the start of the message: the system's text for the error follows it, as in noSpace,
// badDescriptor and tooLarge below.
const std::string writeFailure = "classtree: cannot write the listing: ";

// The target is stored as text and need not exist. A relative one is resolved from the directory
// that holds the link, not from the working directory of the tests.
void makeLink(const std::string& target, const std::string& link) {
    check(symlink(target.c_str(), link.c_str()) == 0, "symlink " + link);
}

void makeFifo(const std::string& path) {
    check(mkfifo(path.c_str(), 0644) == 0, "mkfifo " + path);
}

// Binding is what creates the socket's entry in the directory. The entry stays after the
// descriptor is closed, so nothing has to listen while the program walks past it.
void makeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is strict because the copy below takes size() + 1 bytes: the terminating zero
    // needs a place in sun_path as well.
    check(path.size() < sizeof address.sun_path, "socket path too long " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    check(fd >= 0, "socket");
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closed before the result is checked, so that a failed bind does not leave the descriptor
    // open.
    close(fd);
    check(bound, "bind " + path);
}

// chmod follows links, so a link passed here would change the mode of its target. Unlike the mode
// given when a file is created, this one is not reduced by the umask.
void setMode(const std::string& path, mode_t mode) {
    check(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

// Directories 0755 and files 0644 throughout, whatever the umask was.
void openToAll(const std::string& root) {
    // Sets every mode anew, so it has to run before the setMode calls that shut single entries;
    // run afterwards it would open them again.
    auto open = [](const char* path, const struct stat* st, int type, struct FTW*) {
        mode_t mode = type == FTW_D ? 0755 : 0644;
        // With FTW_PHYS a link is reported as itself, but chmod would follow it and change
        // something perhaps outside the tree, so links are passed over. A failed chmod returns a
        // value other than zero, which ends the walk and makes the check below fail.
        return S_ISLNK(st->st_mode) ? 0 : chmod(path, mode);
    };
    check(nftw(root.c_str(), open, 64, FTW_PHYS) == 0, "chmod under " + root);
}

// Names in a directory in the order readdir gives them, which is the order the walk meets them.
std::vector<std::string> readdirOrder(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    check(d != nullptr, "opendir " + dir);
    std::vector<std::string> names;
    // The order is the file system's own, neither sorted nor the order of creation. Adding entries
    // can change it, so call this only when the directory holds all it will hold during the run.
    while (const dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    return names;
}

// The parts map the name of a direct entry of dir to the piece of listing expected from it. An
// entry that contributes nothing can be left out, as \"empty\" is in the hierarchy test.
std::string inDirectoryOrder(const std::string& dir,
                             const std::map<std::string, std::string>& parts) {
    return joinInEntryOrder(dir, readdirOrder(dir), parts);
}

// The listing of names that are all roots without children: N00 and N01 give \"N00\\nN01\\n\", and
// no names give empty text.
std::string lines(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        text += n + "\n";
    }
    return text;
}

// Counting starts at zero, so 51 names run from N00 to N50 and N50 is the one that does not fit a
// table of 50. The leading zero keeps names of equal length up to a count of 100.
std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
    }
    return names;
}

// None of these classes has a base, so each becomes a root and lines() of the same names is the
// listing to expect.
std::string declarations(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        text += "class " + n + " {\n};\n";
    }
    return text;
}

// The framework builds a new fixture object for each test, so no test sees the files of another.
class EndToEnd : public testing::Test {
  protected:
    scratchDir scratch;
};

TEST_F(EndToEnd, HierarchySpreadOverNestedDirectoriesIsListedInPreOrder) {
    scratch.write("geo/SHAPE.H", "// class NotInComment : Shape {\n"
                                 "class Shape {\n"
                                 "    const char* n = \"class NotInString : Shape {\";\n"
                                 "};\n");
    // The block comment runs over a line end and holds both a keyword and a brace. Square is
    // written without spaces around the colon and before the brace, and must still be recognised.
    scratch.write("geo/deep/er/CIRCLE.H", "/* class NotInBlock : Shape\n{ */\n"
                                          "class Circle : public Shape {\n};\n"
                                          "class Square:private Shape{};\n");
    scratch.write("geo/deep/er/est/RING.CPP", "class Ring : public Circle {\n};\n");
    scratch.write("ui/WIDGET.C", "class Widget;\nclass Button : public Widget {\n};\n");
    scratch.write("ui/a/b/c/d/e/f/TOGGLE.CPP", "class Toggle : Button {\n};\n");
    scratch.write("ui/a/b/c/d/e/f/lower.h", "class NotScanned : Button {\n");
    scratch.makeDir("empty/dirs/only");

    std::string geo = "Shape\n\tCircle\n\t\tRing\n\tSquare\n";
    std::string ui = "Widget\n\tButton\n\t\tToggle\n";
    // Only geo and ui are put in directory order. Within each of them the expected text is fixed,
    // because the base links and not the place of the files decide the shape: Ring hangs below
    // Circle although it is declared one directory deeper.
    EXPECT_TRUE(listed(runBinary({}, scratch.path()),
                       inDirectoryOrder(scratch.path(), {{"geo", geo}, {"ui", ui}})));
}

TEST_F(EndToEnd, StartDirectoryIsTheGivenOneAndTheWalkCoversAllOfIt) {
    scratch.write("outer/OUT.H", "class Outside {\n");
    // OUT.H lies beside the start directory and above TOP.H, while the program runs from the
    // scratch root. If the argument were ignored, Outside would appear in the listing.
    scratch.write("outer/tree/TOP.H", "class Top {\n");
    scratch.write("outer/tree/x/y/z/DEEP.CPP", "class Deep : public Top {\n");
    EXPECT_TRUE(listed(runBinary({scratch.at("outer/tree")}, scratch.path()), "Top\n\tDeep\n"));
}

TEST_F(EndToEnd, LinkedDirectoryIsNeverEnteredAndLinkedFileIsScannedByItsOwnName) {
    scratch.write("tree/REAL.H", "class Real {\n");
    scratch.write("outside/dir/O.H", "class ViaDirectoryLink : public Real {\n");
    scratch.write("outside/target.txt", "class ViaFileLink : public Real {\n");
    scratch.write("outside/T.H", "class ViaLowerCaseLink : public Real {\n");
    makeLink(scratch.at("outside/dir"), scratch.at("tree/LINKDIR"));
    makeLink("../outside/dir", scratch.at("tree/DIRLINK.H"));
    // The name of the link decides, not that of its target: target.txt is read through LINK.H,
    // while T.H is not read through link.h. DIRLINK.H has a name that would be scanned but leads
    // to a directory.
    makeLink("../outside/target.txt", scratch.at("tree/LINK.H"));
    makeLink("../outside/T.H", scratch.at("tree/link.h"));
    makeLink("nowhere/GONE.H", scratch.at("tree/DANGLING.H"));
    // Links back up the tree would make a walk that follows them never end.
    makeLink("..", scratch.at("tree/UP"));
    makeLink(".", scratch.at("tree/SELF"));

    EXPECT_TRUE(listed(runBinary({}, scratch.at("tree")), "Real\n\tViaFileLink\n"));
}

TEST_F(EndToEnd, FifosSocketsAndDevicesAreNeitherWaitedOnNorRead) {
    scratch.write("tree/sub/REAL.H", "class Real {\n");
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody writes
    // to F.H, so a program that simply opened it would hang here, and again at VIA.H.
    makeFifo(scratch.at("tree/F.H"));
    makeFifo(scratch.at("tree/FED.H"));
    makeLink("F.H", scratch.at("tree/VIA.H"));
    // Reading this device never reaches an end, so the name alone must not be enough for a file to
    // be read.
    makeLink("/dev/zero", scratch.at("tree/ZERO.H"));
    makeLink("/dev/null", scratch.at("tree/NULL.CPP"));
    makeSocket(scratch.at("tree/SOCK.H"));
    // A writer that keeps its end open: the pipe holds a declaration and never reaches its end.
    int writer = open(scratch.at("tree/FED.H").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    std::string fed = "class FromPipe {\n";
    ASSERT_EQ(write(writer, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));

    // Runs while the writer is still open; closing it first would discard the bytes in the pipe
    // and leave nothing to read by mistake.
    runResult r = runBinary({}, scratch.at("tree"));
    close(writer);
    EXPECT_TRUE(listed(r, "Real\n"));
}

TEST_F(EndToEnd, UnreadableEntriesAreSkippedAndTheRestIsListed) {
    scratch.write("tree/OPEN.H", "class Open {\n");
    scratch.write("tree/SUB/IN.H", "class Inner : Open {\n");
    scratch.write("tree/SUB/AFTER/LAST.C", "class Last : Inner {\n");
    scratch.write("tree/LOCKED.H", "class Locked {\n");
    scratch.write("tree/SHUT/S.H", "class InShut {\n");
    scratch.write("tree/NOSEARCH/N.H", "class InNoSearch {\n");
    scratch.write("tree/SUB/LOCKED.CPP", "class LockedBelow {\n");
    // The unprivileged user must be able to reach everything that is not shut on purpose, whatever
    // modes the scratch files were created with. The restrictive modes therefore come after this
    // call.
    openToAll(scratch.path());
    setMode(scratch.at("tree/LOCKED.H"), 0);
    setMode(scratch.at("tree/SUB/LOCKED.CPP"), 0);
    setMode(scratch.at("tree/SHUT"), 0);
    // Readable but not searchable: it can be opened but not entered.
    setMode(scratch.at("tree/NOSEARCH"), 0644);

    // Root passes permission checks that stop other users, so the modes set above would have no
    // effect if the program ran as root.
    runOptions asNobody;
    asNobody.unprivileged = true;
    runResult r = runBinary({}, scratch.at("tree"), asNobody);
    // This exit code tells that the start as another user did not succeed, so there is no listing
    // to judge and the test is skipped rather than failed.
    if (r.exitCode == unprivilegedStartFailed) {
        GTEST_SKIP() << "the scratch tree cannot be reached as an unprivileged user";
    }
    EXPECT_TRUE(listed(r, "Open\n\tInner\n\t\tLast\n"));
}

struct unlistableCase {
    const char* what;
    std::vector<std::string> args;
    std::string cwd; // relative to the scratch directory
    std::string errors;
};

// The test framework finds this overload by the argument's type and prints the case's description
// in a failure message instead of the raw bytes of the object.
void PrintTo(const unlistableCase& c, std::ostream* os) {
    *os << c.what;
}

class EndToEndUnlistable : public testing::TestWithParam<unlistableCase> {};

// Mode 0111: the directory can be entered, and its entries opened by name, but not listed.
TEST_P(EndToEndUnlistable, StartDirectoryIsNamedAfterTheListingAndASubdirectoryIsNot) {
    const unlistableCase& c = GetParam();
    scratchDir scratch;
    // The name holds an escape byte that a terminal would act on. The expected messages show a
    // question mark in its place, so \"shut\\x1b[2J\" is reported as \"shut?[2J\".
    const std::string shut = "shut\x1b[2J";
    scratch.write(shut + "/IN.H", "class InShut {\n");
    scratch.write("open/OPEN.H", "class Open {\n");
    scratch.write("open/sub/IN.H", "class InSub : Open {\n");
    openToAll(scratch.path());
    setMode(scratch.at(shut), 0111);
    setMode(scratch.at("open/sub"), 0111);
    runOptions asNobody;
    asNobody.unprivileged = true;
    runResult r = runBinary(c.args, scratch.at(c.cwd), asNobody);
    if (r.exitCode == unprivilegedStartFailed) {
        GTEST_SKIP() << "the scratch tree cannot be reached as an unprivileged user";
    }
    // Only the last case starts in \"open\" without an argument and so lists Open; InSub stays
    // unseen and, sub being a subdirectory, no message is expected. The other cases end up in the
    // shut directory and list nothing.
    EXPECT_TRUE(listed(r, c.cwd == "open" && c.args.empty() ? "Open\n" : "", c.errors));
}

const std::string unlistable = "Permission denied; nothing in it was examined\n";

// In the third case the argument cannot be entered, so the program stays in its working directory,
// which cannot be listed either. Both messages are expected, the one about the argument first.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndUnlistable,
    testing::Values(
        unlistableCase{
            "named", {"shut\x1b[2J"}, "", "classtree: cannot list \"shut?[2J\": " + unlistable},
        unlistableCase{"current",
                       {},
                       "shut\x1b[2J",
                       "classtree: cannot list the current directory: " + unlistable},
        unlistableCase{
            "current, after an argument that cannot be entered",
            {"missing"},
            "shut\x1b[2J",
            "classtree: cannot enter \"missing\": No such file or directory; the current "
            "directory was examined instead\nclasstree: cannot list the current "
            "directory: " +
                unlistable},
        unlistableCase{"a subdirectory only", {}, "open", ""}),
    [](const testing::TestParamInfo<unlistableCase>& testInfo) {
        // Test names may hold only letters, digits and underscores and must be unique within the
        // suite. The descriptions have spaces and commas, so the index serves instead, as in
        // Case0.
        return "Case" + std::to_string(testInfo.index);
    });

class EndToEndArguments : public testing::TestWithParam<argumentCase> {};

TEST_P(EndToEndArguments, FirstArgumentChoosesTheStartOnlyWhenItCanBeEnteredAndTellsWhenNot) {
    const argumentCase& c = GetParam();
    scratchDir scratch;
    for (const auto& [path, content] : argumentTree()) {
        scratch.write(path, content);
    }
    // The arguments are worked out only now because they can depend on the path of the scratch
    // directory, which differs from run to run.
    std::vector<std::string> args = argumentsOf(c, scratch.path(), '/');
    runOptions options;
    if (!c.locale.empty()) {
        options.environment.push_back("LC_ALL=" + c.locale);
    }
    EXPECT_TRUE(listed(runBinary(args, scratch.at("start"), options), linesEndedBy(c.listing, "\n"),
                       startNotice(c, args, "\n")));
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndArguments,
                         testing::ValuesIn(argumentCasesFor(argumentPlatform::posix)),
                         [](const testing::TestParamInfo<argumentCase>& testInfo) {
                             return "Case" + std::to_string(testInfo.index);
                         });

const std::string noEntry = "No such file or directory";

TEST_F(EndToEnd, StartDirectoryNoticeComesAfterTheListingAndBeforeTheFullTableNotice) {
    // The 51st name, N50, overflows the table, so a single run produces both notices and shows
    // their order.
    scratch.write("start/ALL.H", declarations(numbered("N", 51)));
    runResult r = runBinary({"/nonexistent/dir\x1b[2J"}, scratch.at("start"));
    EXPECT_TRUE(listed(r, lines(numbered("N", 50)),
                       "classtree: cannot enter \"/nonexistent/dir?[2J\": " + noEntry +
                           "; the current directory was examined instead\n" + fullNotice));
}

struct sourceCase {
    const char* what;
    std::string content;
    std::string listing;
};

void PrintTo(const sourceCase& c, std::ostream* os) {
    *os << c.what;
}

class EndToEndSourceFile : public testing::TestWithParam<sourceCase> {};

// The cases pin down matching on text, not on C++ grammar. Spaces in a base clause are dropped and
// a leading public or private is removed even when nothing separates it from the name, so
// \"privateX\" gives X, while \"protected B, public C\" stays whole as \"protectedB,publicC\".
TEST_P(EndToEndSourceFile, BytesOfOneFileGiveExactlyTheListing) {
    scratchDir scratch;
    scratch.write("SRC.H", GetParam().content);
    EXPECT_TRUE(listed(runBinary({}, scratch.path()), GetParam().listing));
}

// Filler of the given length that holds no declaration, made of 100-byte lines.
std::string filler(std::size_t length) {
    std::string text;
    while (text.size() < length) {
        // The line end falls on offsets 99, 199 and so on. A length that is not a multiple of 100
        // stops within a line, so what is appended next follows an x directly.
        text += text.size() % 100 == 99 ? '\n' : 'x';
    }
    return text;
}

// In the last case Straddle starts at offset 65533, three bytes before 65536. Its line is 17 bytes
// long and the next filler 65519, so Across starts at 65533 + 17 + 65519 = 131069, three bytes
// before 131072. Both keywords are thus cut after \"cla\" at a multiple of 65536.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndSourceFile,
    testing::Values(
        sourceCase{
            "CR LF line ends",
            "class Base\r\n{\r\n};\r\n// class Gone : Base\r\nclass Derived : public Base\r\n"
            "{\r\n};\r\n",
            "Base\n\tDerived\n"},
        sourceCase{"carriage returns inside names and keyword",
                   "class\r Ba\rse {\nclass Der\rived :\r public\r Ba\rse\r{\n",
                   "Base\n\tDerived\n"},
        sourceCase{"0x1A ends the file", "class Kept {\n\x1a\nclass Lost : Kept {\n", "Kept\n"},
        sourceCase{"0x1A inside a comment ends the file",
                   "class Kept {\n/* \x1a */\nclass Lost {\n", "Kept\n"},
        sourceCase{"0x1A inside a name ends it", "class Ke\x1apt {\nclass Lost {\n", "Ke\n"},
        sourceCase{"declaration at the end without a line end", "class A {\nclass B : A",
                   "A\n\tB\n"},
        sourceCase{"roots in first-met order, children in pre-order",
                   "class B : A {\nclass E {\nclass A {\nclass C : B {\nclass F : A {\n"
                   "class D : C {\n",
                   "A\n\tB\n\t\tC\n\t\t\tD\n\tF\nE\n"},
        sourceCase{"self-bases, cycles and empty names are not listed",
                   "class Self : public Self {\nclass P : Q {\nclass Q : P {\nclass R : P {\n"
                   "class {\nclass : Root {\nclass Root {\nclass Leaf : Root {\n",
                   "Root\n\tLeaf\n"},
        sourceCase{"the base clause is kept whole",
                   "class A : public B, public C {\nclass D : protected B, public C {\n"
                   "subclass E : privateX {\n",
                   "B,publicC\n\tA\nprotectedB,publicC\n\tD\nX\n\tE\n"},
        sourceCase{"control bytes pass through to a file", "class A\x1b[2J\x07 : B\x7f {\n",
                   "B\x7f\n\tA\x1b[2J\x07\n"},
        sourceCase{"declarations across large read chunks",
                   filler(65533) + "class Straddle {\n" + filler(65536 * 2 - 65533 - 17 - 3) +
                       "class Across : Straddle {\n" + filler(70000) + "\x1a" + "class Lost {\n",
                   "Straddle\n\tAcross\n"}),
    [](const testing::TestParamInfo<sourceCase>& testInfo) {
        return "Case" + std::to_string(testInfo.index);
    });

TEST_F(EndToEnd, EachFileEndsOnItsOwnAndTheTableSpansFiles) {
    // The literal is split after \\x1a because a hexadecimal escape takes in every hex digit that
    // follows, and the c of \"class\" is one.
    scratch.write("one/ONE.H", "class Base {\n\x1a"
                               "class LostOne : Base {\n");
    scratch.write("two/TWO.CPP", "class Derived : Base {\r\n\x1a");
    scratch.write("three/THREE.C", "class More : Derived {\n");
    // No directory order is needed: the three classes form a single chain, which has one listing
    // whichever file is read first.
    EXPECT_TRUE(listed(runBinary({}, scratch.path()), "Base\n\tDerived\n\t\tMore\n"));
}

struct fullTableCase {
    const char* what;
    std::string content;
    std::string listing;
    bool notice;
};

void PrintTo(const fullTableCase& c, std::ostream* os) {
    *os << c.what;
}

class EndToEndTable : public testing::TestWithParam<fullTableCase> {};

// Names are counted, not declarations: fifty names declared twice still fit and give no notice,
// and ten names too many give the same single notice as one.
TEST_P(EndToEndTable, HoldsFiftyNamesAndTellsOnceWhenOneWasLeftOut) {
    scratchDir scratch;
    scratch.write("ALL.H", GetParam().content);
    EXPECT_TRUE(listed(runBinary({}, scratch.path()), GetParam().listing,
                       GetParam().notice ? fullNotice : ""));
}

const std::vector<std::string> fifty = numbered("N", 50);
const std::vector<std::string> sixty = numbered("N", 60);
const std::vector<std::string> fortyNine = numbered("N", 49);
// N02 to N49, the roots that remain once N01 has moved below N00. It is built from fifty and so
// has to be defined after it.
const std::vector<std::string> fromTwo(fifty.begin() + 2, fifty.end());

// Where a base counts, N00 to N48 take 49 places and Sub the fiftieth, so Late is left out. In the
// last case Extra is left out, yet the later line for N01 still gives it the base N00, because N01
// already has its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndTable,
    testing::Values(
        fullTableCase{"exactly fifty names", declarations(fifty), lines(fifty), false},
        fullTableCase{"fifty names met twice each", declarations(fifty) + declarations(fifty),
                      lines(fifty), false},
        fullTableCase{"fifty-one names", declarations(numbered("N", 51)), lines(fifty), true},
        fullTableCase{"sixty names", declarations(sixty), lines(fifty), true},
        fullTableCase{"a base counts as a name",
                      declarations(fortyNine) + "class Sub : public N00 {\nclass Late : Sub {\n",
                      "N00\n\tSub\n" + lines({fortyNine.begin() + 1, fortyNine.end()}), true},
        fullTableCase{"a known name is still updated after one was left out",
                      declarations(fifty) + "class Extra {\nclass N01 : public N00 {\n",
                      "N00\n\tN01\n" + lines(fromTwo), true}),
    [](const testing::TestParamInfo<fullTableCase>& testInfo) {
        return "Case" + std::to_string(testInfo.index);
    });

// Takes the number from the code's own constant, both for the names written and for the text of
// the notice, where the cases above spell out 50.
TEST_F(EndToEnd, FullTableNoticeNamesTheTableCapacity) {
    scratch.write("ALL.H", declarations(numbered("N", tableCapacity + 1)));
    EXPECT_TRUE(listed(runBinary({}, scratch.path()), lines(numbered("N", tableCapacity)),
                       "classtree: the class table is full (" + std::to_string(tableCapacity) +
                           " names); later names were left out\n"));
}

TEST_F(EndToEnd, TableFillsAcrossFilesAndTellsOnce) {
    std::map<std::string, std::vector<std::string>> byDir = {
        {"p", numbered("P", 20)}, {"q", numbered("Q", 20)}, {"r", numbered("R", 20)}};
    for (const auto& [dir, names] : byDir) {
        scratch.write(dir + "/DECL.H", declarations(names));
    }
    std::vector<std::string> met;
    for (const std::string& dir : readdirOrder(scratch.path())) {
        met.insert(met.end(), byDir[dir].begin(), byDir[dir].end());
    }
    // Sixty names are declared in three directories. The first two that the walk meets fit whole,
    // and ten names of the third fill the table; which directory comes third is up to the file
    // system.
    met.resize(50);
    EXPECT_TRUE(listed(runBinary({}, scratch.path()), lines(met), fullNotice));
}

// Each way makes writing fail with a different error: a full device reports no space, a closed
// descriptor is a bad one, and a file past its size limit is too large.
enum class sink { fullDevice, closedOutput, fileSizeLimit };

struct writeFailureCase {
    const char* what;
    sink to;
    std::vector<std::string> names;
    std::string errors;
};

void PrintTo(const writeFailureCase& c, std::ostream* os) {
    *os << c.what;
}

class EndToEndWriteFailure : public testing::TestWithParam<writeFailureCase> {};

TEST_P(EndToEndWriteFailure, ListingThatCannotBeWrittenGivesStatusOneAndOneMessage) {
    scratchDir scratch;
    scratch.write("ALL.H", declarations(GetParam().names));
    runOptions options;
    switch (GetParam().to) {
    case sink::fullDevice:
        options.outputPath = "/dev/full";
        break;
    case sink::closedOutput:
        options.closeStdout = true;
        break;
    case sink::fileSizeLimit:
        // Room for the messages on standard error, which the limit holds to as well.
        options.outputPath = scratch.at("listing");
        // The long listing comes to 50 lines of 503 bytes, 25150 in all, far past this limit. By
        // default the system ends a process that exceeds it with the signal SIGXFSZ; the case
        // expects an ordinary exit with status 1 and a message instead.
        options.fileSizeLimit = 4096;
        break;
    }
    // The captured output is expected to be empty because standard output was sent elsewhere or
    // closed; the messages still arrive on standard error.
    EXPECT_TRUE(ranAs(runBinary({}, scratch.path(), options), 1, "", GetParam().errors));
}

const std::string noSpace = writeFailure + "No space left on device\n";
const std::string badDescriptor = writeFailure + "Bad file descriptor\n";
const std::string tooLarge = writeFailure + "File too large\n";
// Long names make a listing larger than any output buffer, so writes fail before the end.
const std::vector<std::string> longNames = numbered(std::string(500, 'L'), 50);

// A short listing can sit in a buffer until the end, so its failure may show only when it is
// flushed, while a long one fails on the way. Both must give one message, and with a full table
// the write failure comes before the notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndWriteFailure,
    testing::Values(
        writeFailureCase{"short listing to a full device", sink::fullDevice, {"A"}, noSpace},
        writeFailureCase{"long listing to a full device", sink::fullDevice, longNames, noSpace},
        writeFailureCase{"full table to a full device", sink::fullDevice, sixty,
                         noSpace + fullNotice},
        writeFailureCase{
            "short listing to a closed output", sink::closedOutput, {"A"}, badDescriptor},
        writeFailureCase{"long listing to a closed output", sink::closedOutput, longNames,
                         badDescriptor},
        writeFailureCase{"full table to a closed output", sink::closedOutput, sixty,
                         badDescriptor + fullNotice},
        writeFailureCase{"long listing past a file-size limit", sink::fileSizeLimit, longNames,
                         tooLarge}),
    [](const testing::TestParamInfo<writeFailureCase>& testInfo) {
        return "Case" + std::to_string(testInfo.index);
    });

struct entryCase {
    std::string name;
    bool directory; // a directory holding IN.H
    bool read;      // its declaration is expected in the listing
};

TEST_F(EndToEnd, NamesDecideWhatIsScannedAndEveryDirectoryIsEntered) {
    // The extension runs from the first dot: \"a.b.CPP\" has \".b.CPP\" and \"..H\" has all of
    // itself, so neither is scanned, while \".H\" is an extension with nothing before it. Case
    // counts, and so does a trailing space. For directories the name does not matter.
    const std::vector<entryCase> entries = {
        {"x.cpp", false, false},
        {"X.Cpp", false, false},
        {"README", false, false},
        {"x.", false, false},
        {".H", false, true},
        {"a.b.CPP", false, false},
        {"X.CPP", false, true},
        {"X.C", false, true},
        {"X.H", false, true},
        {"X.HPP", false, false},
        {"X.h", false, false},
        {"X.CC", false, false},
        {"..H", false, false},
        {".C", false, true},
        {".CPP", false, true},
        {"A.B.H", false, false},
        {"X.H ", false, false},
        {"CPP", false, false},
        {"Y.H.bak", false, false},
        {"H", false, false},
        // The extension of a dot-file runs from its first dot too.
        {".HIDDEN.H", false, false},
        {"INC.H", true, true},
        {".hidden", true, true},
        {"sub.dir", true, true},
        {"lower", true, true},
    };
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string cls = "Entry" + std::to_string(i);
        const entryCase& e = entries[i];
        // X.H and X.h, like X.CPP and X.Cpp, must exist side by side, which needs a file system
        // that tells case apart; otherwise one would overwrite the other.
        scratch.write("tree/" + e.name + (e.directory ? "/IN.H" : ""), "class " + cls + " {\n");
        if (e.read) {
            // Entries that must not be read get no part. If one were read after all, its own class
            // name, such as Entry0 for x.cpp, would show up in the listing and tell which.
            expected[e.name] = cls + "\n";
        }
    }
    EXPECT_TRUE(
        listed(runBinary({}, scratch.at("tree")), inDirectoryOrder(scratch.at("tree"), expected)));
}

} // namespace

namespace {

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission bits along with set-user-ID, set-group-ID and sticky.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    check(lstat(path.c_str(), &st) == 0, "lstat " + path);
    return st.st_mode & 07777;
}

// The suite runs as root and links to device nodes; a clean-up that changed what a link names
// would change the machine's /dev.
TEST(ScratchCleanUp, RemovesShutDirectoriesAndLeavesWhatItsLinksNameAlone) {
    scratchDir outside;
    outside.write("file", "x");
    outside.makeDir("dir");
    // These modes differ from the 0644 and 0755 that openToAll gives, so a clean-up that reset
    // modes through the links would be noticed.
    setMode(outside.at("file"), 0640);
    setMode(outside.at("dir"), 0750);
    std::string removed;
    {
        scratchDir inside;
        // Copied because the object is gone by the time the path is checked: the block ends its
        // life, and with it runs the clean-up under test.
        removed = inside.path();
        inside.write("shut/deeper/F.H", "class F {\n");
        makeLink(outside.at("file"), inside.at("toFile"));
        makeLink(outside.at("dir"), inside.at("shut/deeper/toDir"));
        // The inner directory is shut first. Once its parent has mode 0, a user other than root
        // could no longer reach it to change its mode.
        setMode(inside.at("shut/deeper"), 0);
        setMode(inside.at("shut"), 0);
    }
    EXPECT_EQ(access(removed.c_str(), F_OK), -1);
    EXPECT_EQ(modeOf(outside.at("file")), 0640u);
    EXPECT_EQ(modeOf(outside.at("dir")), 0750u);
}

} // namespace
