#include "scratch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

// The README and the man page show real runs; these tests keep them true.

namespace {

const std::string sourceDir = CLASSTREE_SOURCE_DIR;

// The lines after the one that shows `command` being typed, up to the line starting with `end`.
std::string shownOutput(const std::string& document, const std::string& command,
                        const std::string& end) {
    std::istringstream in(document);
    std::string line;
    while (std::getline(in, line) && line != "$ " + command) {
    }
    std::string output;
    while (std::getline(in, line) && line.rfind(end, 0) != 0) {
        output += line + "\n";
    }
    return output;
}

struct document {
    const char* path;
    const char* blockEnd;
};

const document documents[] = {{"README.md", "```"}, {"doc/classtree.1", ".EE"}};

TEST(Documentation, ExampleOutputIsWhatTheProgramPrintsOnTheExampleTree) {
    runResult r = runBinary({"examples"}, sourceDir);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.errors, "");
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
    for (int i = 0; i < 51; ++i) {
        many += "class C" + std::to_string(i) + ";\n";
    }
    scratch.write("MANY.H", many);
    runResult r = runBinary({}, scratch.path());
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_FALSE(r.errors.empty());
    std::string notice = r.errors.substr(0, r.errors.size() - 1);

    for (const document& d : documents) {
        std::string text = readWholeFile(sourceDir + "/" + d.path);
        for (const std::string& message :
             {notice, std::string("classtree: cannot write the listing: "),
              std::string("classtree: out of memory")}) {
            EXPECT_NE(text.find(message), std::string::npos) << d.path << ": " << message;
        }
    }
}

TEST(Documentation, ManPageHeaderNamesTheProjectVersion) {
    std::string page = readWholeFile(sourceDir + "/doc/classtree.1");
    std::string header = page.substr(0, page.find('\n'));
    EXPECT_NE(header.find(std::string("\"classtree ") + CLASSTREE_VERSION + "\""),
              std::string::npos)
        << header;
}

} // namespace
