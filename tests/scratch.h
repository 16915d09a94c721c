#pragma once

// Scratch trees on the real disk and runs of the real binary, for the end-to-end tests.

#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

// A fresh directory under the system's temporary directory, removed with everything in it.
class scratchDir {
  public:
    scratchDir();
    // Under `parent` instead, when it is a directory that can be written.
    explicit scratchDir(const std::string& parent);
    ~scratchDir();
    scratchDir(const scratchDir&) = delete;
    scratchDir& operator=(const scratchDir&) = delete;

    const std::string& path() const { return root; }
    std::string at(const std::string& relative) const { return root + "/" + relative; }
    // Creates the file and any missing parent directories.
    void write(const std::string& relative, const std::string& content) const;
    void makeDir(const std::string& relative) const;

  private:
    std::string root;
};

struct runResult {
    int exitCode = -1;        // -1 when it did not exit normally
    int signal = 0;           // the signal that ended it, if any
    std::string output;       // standard output (empty when sent elsewhere)
    std::string errors;       // standard error
    long peakResidentKiB = 0; // upper bound: the forked copy of the test before exec counts too
    long long bytesRead = -1; // read by the program's read calls, -1 when unknown
};

struct runOptions {
    std::string outputPath;       // standard output goes here instead of being captured
    bool closeStdout = false;     // the program starts with descriptor 1 closed
    bool unprivileged = false;    // when run by root, the program runs as user and group 65534
    unsigned timeoutSeconds = 10; // a program still running then is killed by SIGALRM
    bool closedPipe = false;      // standard output is a pipe nobody reads, SIGPIPE at its default
    // Resource limits set in the program before it starts; 0 leaves a limit as it is.
    unsigned long openFileLimit = 0;
    unsigned long stackLimit = 0;
    unsigned long addressSpaceLimit = 0;
    unsigned long fileSizeLimit = 0;
    // Variables ("NAME=value") set in the program's environment, over those of the tests.
    std::vector<std::string> environment;
};

// The program could not be started as the unprivileged user in `cwd`.
constexpr int unprivilegedStartFailed = 126;

// The words that start `program` with `args`: the program itself, or for a cross build the
// emulator that runs programs of the target system, then the program.
std::vector<std::string> commandLine(const std::string& program,
                                     const std::vector<std::string>& args);

// Runs the classtree binary in `cwd` in a session of its own, so that it has no terminal.
// Standard input is /dev/null; standard output goes to `outputPath` when given.
runResult runBinary(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& outputPath = "");
runResult runBinary(const std::vector<std::string>& args, const std::string& cwd,
                    const runOptions& options);

std::string readWholeFile(const std::string& path);

// Throws, naming `what` and the reason errno gives, when a step of setting up a test failed.
void check(bool ok, const std::string& what);

// How a run ended and what it wrote, for failure messages.
std::string describe(const runResult& r);
// Whether the run exited with `status` and wrote exactly `output` and `errors`.
testing::AssertionResult ranAs(const runResult& r, int status, const std::string& output,
                               const std::string& errors = "");
// The same for a run that ended with status 0.
testing::AssertionResult listed(const runResult& r, const std::string& output,
                                const std::string& errors = "");

// A process blocked in opening the FIFO at `path` for writing: it stays blocked until some
// reader opens the FIFO, which is how a test sees that it was opened.
class blockedFifoWriter {
  public:
    explicit blockedFifoWriter(const std::string& path);
    ~blockedFifoWriter();
    blockedFifoWriter(const blockedFifoWriter&) = delete;
    blockedFifoWriter& operator=(const blockedFifoWriter&) = delete;

    // Waits a little for the writer to end before saying that it did not.
    bool stillBlocked();

  private:
    pid_t pid;
    bool ended = false;
};
