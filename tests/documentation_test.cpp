#include "extract/class_table.h"
#include "platform/key_input_posix.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The README and the man page show real runs; these tests keep them true.

namespace {

const std::string sourceDir = CLASSTREE_SOURCE_DIR;

// The lines after the one that shows `command` being typed, up to the line starting with `end`.
std::string shownOutput(const std::string& document, const std::string& command,
                        const std::string& end) {
    std::istringstream in(document);
    std::string line;
    // The whole line has to equal the prompt and the command. If none does, the stream is used up
    // here and the result is empty.
    while (std::getline(in, line) && line != "$ " + command) {
    }
    std::string output;
    // rfind with position 0 tests for a prefix, so a closing line may carry more text after `end`.
    while (std::getline(in, line) && line.rfind(end, 0) != 0) {
        output += line + "\n";
    }
    return output;
}

struct document {
    const char* path;
    // The start of the line that closes a block of sample output in this document's markup.
    const char* blockEnd;
};

const document documents[] = {{"README.md", "```"}, {"doc/classtree.1", ".EE"}};

TEST(Documentation, ExampleOutputIsWhatTheProgramPrintsOnTheExampleTree) {
    // Run from the source directory with a relative argument, just as the documents show it being
    // typed.
    runResult r = runBinary({"examples"}, sourceDir);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.errors, "");
    // An empty output would equal the empty text that shownOutput gives for a missing example, and
    // the comparison below would pass without one.
    ASSERT_NE(r.output, "");
    for (const document& d : documents) {
        EXPECT_EQ(
            shownOutput(readWholeFile(sourceDir + "/" + d.path), "classtree examples", d.blockEnd),
            r.output)
            << d.path;
    }
}

TEST(Documentation, MessagesAreQuotedAsTheProgramWritesThem) {
    scratchDir scratch;
    std::string many;
    // One name more than the fifty that the class table holds, so that the run ends with the
    // notice about the full table.
    for (int i = 0; i < 51; ++i) {
        many += "class C" + std::to_string(i) + ";\n";
    }
    scratch.write("MANY.H", many);
    runResult full = runBinary({}, scratch.path());
    // The documents show a mistyped start directory.
    runResult typo = runBinary({"exmaples"}, scratch.path());
    // These two messages are not provoked here, so their text is spelled out. The first stops
    // before the reason, which depends on the error.
    std::vector<std::string> messages = {"classtree: cannot write the listing: ",
                                         "classtree: out of memory"};
    for (const runResult& r : {full, typo}) {
        ASSERT_EQ(r.exitCode, 0);
        ASSERT_FALSE(r.errors.empty());
    }
    // The closing newline is dropped so that the search does not depend on what follows the
    // message in a document. The assertion above keeps size() - 1 from wrapping round.
    messages.push_back(full.errors.substr(0, full.errors.size() - 1));
    // Only the first line is taken: after the failed argument the current directory is examined,
    // so the notice about the full table follows here too.
    messages.push_back(typo.errors.substr(0, typo.errors.find('\n')));
    // The documents show `chmod 111 d; classtree d`, run by a user who is not root.
    scratchDir shut;
    shut.makeDir("d");
    // The outer directory has to be open to the unprivileged user, or the run could not get as far
    // as `d`. Setting both modes with chmod keeps the umask out of it.
    check(chmod(shut.path().c_str(), 0755) == 0 && chmod(shut.at("d").c_str(), 0111) == 0, "chmod");
    runOptions asNobody;
    asNobody.unprivileged = true;
    runResult unlisted = runBinary({"d"}, shut.path(), asNobody);
    // Where the unprivileged run cannot be started, only this one message goes unchecked.
    if (unlisted.exitCode != unprivilegedStartFailed) {
        ASSERT_EQ(unlisted.exitCode, 0);
        ASSERT_FALSE(unlisted.errors.empty());
        messages.push_back(unlisted.errors.substr(0, unlisted.errors.size() - 1));
    }

    for (const document& d : documents) {
        std::string text = readWholeFile(sourceDir + "/" + d.path);
        for (const std::string& message : messages) {
            EXPECT_NE(text.find(message), std::string::npos) << d.path << ": " << message;
        }
    }
}

// What follows the words NAME=value at the start of a command.
std::string_view afterVariables(std::string_view command) {
    for (;;) {
        std::size_t space = command.find(' ');
        std::string_view word = command.substr(0, space);
        std::size_t equals = word.find('=');
        if (space == std::string_view::npos || equals == 0 || equals == std::string_view::npos ||
            word.substr(0, equals).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") !=
                std::string_view::npos) {
            return command;
        }
        command.remove_prefix(space + 1);
    }
}

// The find command that the documents give, with `dir` for the directory it names there.
std::string findCommand(const document& d, const std::string& dir) {
    std::string text = readWholeFile(sourceDir + "/" + d.path);
    std::string command;
    std::istringstream in(text);
    // The command, after the prompt, with any variables set for it.
    for (std::string line; std::getline(in, line);) {
        std::string_view rest = line;
        if (rest.starts_with("$ ")) {
            rest.remove_prefix(2);
        }
        if (afterVariables(rest).starts_with("find ")) {
            command = rest;
        }
    }
    // The man page's roff escapes, and the placeholder of either document.
    for (auto [from, to] : {std::pair<std::string, std::string>{"\\-", "-"},
                            {"\\(aq", "'"},
                            {"\\fIdirectory\\fP", "DIR"}}) {
        for (std::size_t at; (at = command.find(from)) != std::string::npos;) {
            command.replace(at, from.size(), to);
        }
    }
    std::size_t at = command.find(" -H ");
    if (at == std::string::npos) {
        return "";
    }
    std::size_t end = command.find(' ', at + 4);
    return command.substr(0, at + 4) + "'" + dir + "'" + command.substr(end);
}

// A set, because find and the program may meet the same files in different orders.
std::set<std::string> linesOf(const std::string& text) {
    std::set<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.insert(line);
    }
    return result;
}

std::string outputOf(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // The empty text cannot pass for success, since the caller compares it with a listing it knows
    // is not empty.
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

TEST(Documentation, FindCommandListsExactlyTheFilesThatAreRead) {
    scratchDir scratch;
    // Every file declares a class of its own, so the listing tells which files were read. The
    // last two names are not valid UTF-8, which a regular expression in a UTF-8 locale cannot
    // match.
    const std::vector<std::string> files = {
        "X.H",       "X.CPP",       "X.C",       ".H",           "x.cpp",
        "X.h",       "a.b.CPP",     "..H",       "X.H.bak",      "README",
        "H",         "sub/IN.CPP",  "D.H/IN.C",  ".hidden/IN.H", "sub.dir/deep/IN.H",
        "lower/x.c", "outside/T.H", "\xff/IN.H", "\xe9.H"};
    std::map<std::string, std::string> classOf;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string cls = "File" + std::to_string(i);
        scratch.write((files[i].starts_with("outside/") ? "" : "tree/") + files[i],
                      "class " + cls + " {\n");
        classOf[scratch.at((files[i].starts_with("outside/") ? "" : "tree/") + files[i])] = cls;
    }
    ASSERT_EQ(symlink(scratch.at("outside/T.H").c_str(), scratch.at("tree/LINK.H").c_str()), 0);
    ASSERT_EQ(symlink(scratch.at("outside").c_str(), scratch.at("tree/DIRLINK.H").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", scratch.at("tree/DANGLING.H").c_str()), 0);
    ASSERT_EQ(mkfifo(scratch.at("tree/FIFO.H").c_str(), 0644), 0);
    classOf[scratch.at("tree/LINK.H")] = classOf[scratch.at("outside/T.H")];

    // The command is run as a user of a UTF-8 locale would run it.
    runOptions inUtf8;
    inUtf8.environment = {"LC_ALL=C.UTF-8"};
    std::set<std::string> read =
        linesOf(runBinary({scratch.at("tree")}, scratch.path(), inUtf8).output);
    ASSERT_FALSE(read.empty());
    for (const document& d : documents) {
        std::string command = findCommand(d, scratch.at("tree"));
        ASSERT_NE(command, "") << d.path;
        std::set<std::string> found;
        for (const std::string& path :
             linesOf(outputOf("export LC_ALL=C.UTF-8; " + command + " 2>/dev/null"))) {
            found.insert(classOf.count(path) != 0 ? classOf[path] : "unknown " + path);
        }
        EXPECT_EQ(found, read) << d.path << ": " << command;
    }
}

// The block of example declarations that follows the line announcing it, each line a source
// line and, after a gap of two spaces or more, what it declares.
std::vector<std::pair<std::string, std::string>> declarationExamples(const std::string& document) {
    std::istringstream in(document);
    std::string line;
    while (std::getline(in, line) &&
           line.find("declares what its right-hand side says") == std::string::npos) {
    }
    while (std::getline(in, line) && !line.ends_with("```") && line != ".EX") {
    }
    std::vector<std::pair<std::string, std::string>> examples;
    while (std::getline(in, line) && !line.ends_with("```") && line != ".EE") {
        // In `class A;   A, a root` the source starts at 0, the gap at 8 and the words at 11.
        std::size_t start = line.find_first_not_of(' ');
        std::size_t gap = line.find("  ", start);
        std::size_t said = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        if (said == std::string::npos) {
            ADD_FAILURE() << "an example without what it declares: " << line;
            continue;
        }
        examples.emplace_back(line.substr(start, gap - start), line.substr(said));
    }
    return examples;
}

// The listing that the words of an example promise for its line alone: "NAME, a root",
// "NAME, base BASE", or nothing listed.
std::string promisedListing(const std::string& said) {
    if (said.starts_with("nothing") || said.starts_with("a class with no name")) {
        return "";
    }
    std::size_t comma = said.find(", ");
    std::string name = said.substr(0, comma);
    std::string rest = comma == std::string::npos ? "" : said.substr(comma + 2);
    if (rest.starts_with("a root")) {
        return name + "\n";
    }
    // For `B, base A` the result is A with B indented below it. With no space after the base, the
    // count is huge and substr stops at the end of the text.
    if (rest.starts_with("base ")) {
        return rest.substr(5, rest.find(' ', 5) - 5) + "\n\t" + name + "\n";
    }
    ADD_FAILURE() << "cannot tell what this example declares: " << said;
    return "";
}

TEST(Documentation, DeclarationExamplesAreWhatTheProgramFinds) {
    for (const document& d : documents) {
        auto examples = declarationExamples(readWholeFile(sourceDir + "/" + d.path));
        // Stays empty if the block was not found, which then fails the check for the three slash
        // examples.
        std::set<std::string> shown;
        for (const auto& [source, said] : examples) {
            shown.insert(source);
            // A fresh directory for each example keeps its classes from being joined with those of
            // another.
            scratchDir scratch;
            scratch.write("EXAMPLE.H", source + "\n");
            EXPECT_TRUE(listed(runBinary({}, scratch.path()), promisedListing(said)))
                << d.path << ": " << source;
        }
        // The lone slash: dropped and the next character judged, but a comment breaks the match.
        for (const char* source : {"clas/s A;", "class/ A;", "clas/* */s A;"}) {
            EXPECT_EQ(shown.count(source), 1u) << d.path << " does not show " << source;
        }
    }
}

TEST(Documentation, CiRunsTheTestCommandOfTheQuickStart) {
    std::istringstream readme(readWholeFile(sourceDir + "/README.md"));
    std::string command;
    for (std::string line; std::getline(readme, line) && command.empty();) {
        if (line.ends_with("--target check")) {
            command = line;
        }
    }
    ASSERT_NE(command, "");
    EXPECT_NE(readWholeFile(sourceDir + "/.ci/stages/tests.sh").find("\n    " + command + "\n"),
              std::string::npos)
        << command;
}

// A document's text with its markup's hyphens plain and every run of white space one space, so
// that a phrase broken over lines is found.
std::string prose(const std::string& path) {
    std::string text = readWholeFile(sourceDir + "/" + path);
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) {
        text.erase(at, 1);
    }
    std::string flat;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\t';
        if (!space || (!flat.empty() && flat.back() != ' ')) {
            flat += space ? ' ' : c;
        }
    }
    return flat;
}

struct figureCase {
    const char* what;
    int inCode;
    int stated;
    const char* readme; // as the README states it
    const char* man;    // as the man page states it
};

// Every figure a user can see, as the code has it and as the documents state it.
TEST(Documentation, FiguresAreTheCodesOwn) {
    const figureCase figures[] = {
        {"quiet gap after the key", sequenceGapMs, 50, "quiet for 50 ms",
         "quiet for 50 milliseconds"},
        {"limit of the drain after the key", drainLimitMs, 1000,
         "quiet for 50 ms, for one second at most", "milliseconds, for one second at most"},
        {"limit of a paste or a click", pendingLimitMs, 2000, "for 2 seconds at most",
         "for two seconds at most"},
        {"checks of the mode in the wait", modeCheckMs, 100, "checks ten times a second",
         "checks ten times a second"},
        {"names the table holds", tableCapacity, 50, "The table holds 50 names", "50 names"},
    };
    std::string readme = prose("README.md");
    std::string man = prose("doc/classtree.1");
    for (const figureCase& f : figures) {
        EXPECT_EQ(f.inCode, f.stated) << f.what << ": the documents state " << f.stated;
        EXPECT_NE(readme.find(f.readme), std::string::npos) << "README.md: " << f.readme;
        EXPECT_NE(man.find(f.man), std::string::npos) << "doc/classtree.1: " << f.man;
    }
}

TEST(Documentation, ManPageHeaderNamesTheProjectVersion) {
    std::string page = readWholeFile(sourceDir + "/doc/classtree.1");
    std::string header = page.substr(0, page.find('\n'));
    // The quotes are part of the search, so version 1.2 would not be found in a header that says
    // 1.20.
    EXPECT_NE(header.find(std::string("\"classtree ") + CLASSTREE_VERSION + "\""),
              std::string::npos)
        << header;
}

} // namespace
