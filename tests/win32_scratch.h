#pragma once

// Scratch trees made with Win32 calls, so that they carry real DOS attributes, and runs of
// classtree.exe in them.

#include <string>
#include <vector>

// A fresh directory under the temporary directory, removed with everything in it.
class winScratch {
  public:
    winScratch();
    ~winScratch();
    winScratch(const winScratch&) = delete;
    winScratch& operator=(const winScratch&) = delete;

    const std::string& path() const { return root; }
    // `relative` may use '/' or '\\'.
    std::string at(const std::string& relative) const;
    // Creates the file byte for byte, with any missing parents, and gives it `attributes`.
    void write(const std::string& relative, const std::string& content,
               unsigned attributes = 0) const;
    void makeDir(const std::string& relative, unsigned attributes = 0) const;
    // A link to the directory `target`, given relative to the link's directory with '/': a
    // junction where the file system has them, otherwise (under Wine) a symbolic link of the
    // host. False when neither carries the link bit.
    bool linkToDirectory(const std::string& relative, const std::string& target) const;

  private:
    std::string root;
};

struct winRun {
    bool finished = false; // false when it was still running at the time-out and was ended
    unsigned long exitCode = 0;
    std::string output; // standard output, byte for byte
    std::string errors;
};

// Runs classtree.exe in `cwd` without a console, with standard output sent to a file.
winRun runClassTree(const std::vector<std::string>& args, const std::string& cwd);

// The names of `dir` in the order the enumeration gives them, "." and ".." left out.
std::vector<std::string> enumerationOrder(const std::string& dir);
