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
    // `relative` may use '/' or '\\'; names are UTF-8 (WTF-8 for a lone surrogate).
    std::string at(const std::string& relative) const;
    // Creates the file byte for byte, with any missing parents, and gives it `attributes`.
    void write(const std::string& relative, const std::string& content,
               unsigned attributes = 0) const;
    void makeDir(const std::string& relative, unsigned attributes = 0) const;
    // A chain of `levels` directories named `name` below `relative`, with the file at the bottom,
    // however long its path.
    void writeAtDepth(const std::string& relative, const std::string& name, int levels,
                      const std::string& fileName, const std::string& content) const;
    // A link to the directory `target`, given relative to the link's directory with '/': a
    // junction where the file system has them, otherwise (under Wine) a symbolic link of the
    // host. False when neither carries the link bit.
    bool linkToDirectory(const std::string& relative, const std::string& target) const;
    // A symbolic link of Windows to the file `target`, given relative to the link's directory;
    // false when the file system makes none that carries the link bit (Wine makes none).
    bool linkToFile(const std::string& relative, const std::string& target) const;
    // A junction that leads to `target`, a file given as for linkToFile; false when the file
    // system makes none (Wine makes none).
    bool junctionToFile(const std::string& relative, const std::string& target) const;
    // A FIFO made by the host, or a symbolic link of the host to `target`; under Wine both are
    // listed as plain files. False when that cannot be done here.
    bool fifoFromHost(const std::string& relative) const;
    bool hostLinkToFile(const std::string& relative, const std::string& target) const;

    // Takes write permission away on the host, which Wine shows as the read-only bit (Wine
    // ignores that bit when it is set on a directory); false when that cannot be done here.
    bool writeProtectFromHost(const std::string& relative) const;
    // Renames an entry as another program of the host would, past the share modes of Windows;
    // false when that cannot be done here.
    bool renameFromHost(const std::string& relative, const std::string& newName) const;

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
winRun runBinary(const std::vector<std::string>& args, const std::string& cwd);

// A run of classtree.exe with a console of its own and no window. This process attaches to
// that console to read its screen and to type keys into it, and leaves its own console.
class consoleRun {
  public:
    // With `outputToConsole` the standard streams are the console, otherwise files.
    consoleRun(const std::vector<std::string>& args, const std::string& cwd, bool outputToConsole);
    ~consoleRun();
    consoleRun(const consoleRun&) = delete;
    consoleRun& operator=(const consoleRun&) = delete;

    // Whether the program sets its console input to raw mode within the time, as the key wait
    // does.
    bool waitsForKey(unsigned milliseconds);
    unsigned inputMode() const;
    // Queues one key event as the keyboard would.
    void key(unsigned virtualKey, char character, bool down, unsigned controlKeys = 0) const;
    // Down and up.
    void press(unsigned virtualKey, char character, unsigned controlKeys = 0) const;
    // The characters of one row of the screen buffer in UTF-8, trailing blanks removed.
    std::string row(int y) const;
    // Sends a console control event, such as CTRL_BREAK_EVENT, to the program alone.
    bool controlEvent(unsigned event) const;
    bool finishedWithin(unsigned milliseconds) const;
    // Waits for the end, ending the program when it does not come in time.
    winRun finish(unsigned milliseconds);

  private:
    void* process = nullptr;
    void* input = nullptr;
    void* output = nullptr;
    std::string outPath;
    std::string errPath;
    winScratch capture;
};

// The names of `dir` in the order the enumeration gives them, "." and ".." left out.
std::vector<std::string> enumerationOrder(const std::string& dir);
