/*
 * Builds and removes the temporary trees of the tests and starts classtree.exe, either with its
 * streams captured in files or with a console the test attaches to. It serves both Windows and
 * Wine: what the Windows calls cannot do under Wine is passed to a program of the host, whose
 * effect is then polled for. Names travel as bytes and are converted at the Windows calls that
 * need wide characters. A plain run goes through startClassTree and finishRun within one call,
 * while a consoleRun keeps the process and its console handles open until it is destroyed. Failed
 * preparations mostly throw, and features a system may lack are reported by returning false.
 */
#include "win32_scratch.h"

#include "platform/wide_names.h"

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <stdexcept>
#include <utility>

namespace {

// The number is that of the last Windows call in this thread that set one, read when this function
// runs.
std::string lastError(const std::string& what) {
    return what + ": error " + std::to_string(GetLastError());
}

// Throws runtime_error, which the test of names in many scripts catches to skip where the file
// system refuses a name.
void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(lastError(what));
    }
}

// Paths of the tests are bytes, as the walk sees names.
std::wstring widen(const std::string& path) {
    std::u16string units;
    if (!unitsFromBytes(path, units)) {
        throw std::runtime_error("not a name the file system can hold: " + path);
    }
    // wchar_t has 16 bits on Windows, so the units are copied one for one, lone surrogates
    // included.
    return std::wstring(units.begin(), units.end());
}

// The \\?\ form of a full path, so that a name ending in a dot or a space, or named like a
// device, is made and found as it is.
std::wstring exactly(const std::string& path) {
    // The prefix turns off the normal treatment of paths, so `path` must be full and use
    // backslashes: C:\t\CON.H becomes \\?\C:\t\CON.H. It also lifts the MAX_PATH limit.
    return widen("\\\\?\\" + path);
}

std::string narrow(const wchar_t* name) {
    std::wstring_view view(name);
    return bytesFromUnits(std::u16string(view.begin(), view.end()));
}

void setAttributes(const std::string& path, unsigned attributes) {
    // Zero means that the file keeps the attributes it was created with.
    if (attributes == 0) {
        return;
    }
    check(SetFileAttributesW(exactly(path).c_str(), attributes) != 0, "SetFileAttributes " + path);
    // Wine keeps the bits in an extended attribute, which not every file system holds.
    DWORD got = GetFileAttributesW(exactly(path).c_str());
    // The word has to match bit for bit, so callers include the bits Windows reports by itself: a
    // hidden directory is 0x12, not 0x02.
    if (got != attributes) {
        throw std::runtime_error(path + " has the attributes " + std::to_string(got) +
                                 " instead of " + std::to_string(attributes));
    }
}

void makeParents(const std::string& path) {
    // The search starts at 3 to pass over the root, as in C:\. For C:\a\b\F.H it makes C:\a and
    // then C:\a\b, but not the last part. Failures are ignored, since parents often exist already;
    // a parent that is really missing makes the caller's next step fail.
    for (std::size_t slash = path.find('\\', 3); slash != std::string::npos;
         slash = path.find('\\', slash + 1)) {
        CreateDirectoryW(exactly(path.substr(0, slash)).c_str(), nullptr);
    }
}

// The layout of a mount-point reparse buffer, which user-mode headers leave out.
struct junctionBuffer {
    DWORD tag;
    // Counts the bytes after the first three fields, which take 8 bytes themselves.
    WORD dataLength;
    WORD reserved;
    // This and the other offset are in bytes from the start of `paths`, and the lengths are in
    // bytes without the closing null.
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    // Room for both names at their longest: 4 + 259 + 1 units for the substitute name and 259 + 1
    // for the print name make 524 of the 528.
    WCHAR paths[2 * MAX_PATH + 8];
};

bool makeJunction(const std::string& link, const std::string& target) {
    wchar_t full[MAX_PATH];
    std::wstring wideTarget(target.begin(), target.end());
    // A junction stores an absolute target, so ".." is resolved here: C:\t\tree\..\outside becomes
    // C:\t\outside. A result of MAX_PATH or more means that the path did not fit.
    DWORD n = GetFullPathNameW(wideTarget.c_str(), MAX_PATH, full, nullptr);
    // A junction starts as an empty directory, which then receives the reparse data.
    if (n == 0 || n >= MAX_PATH || !CreateDirectoryA(link.c_str(), nullptr)) {
        return false;
    }
    std::wstring substitute = L"\\??\\" + std::wstring(full);
    std::wstring print = full;
    junctionBuffer buffer{};
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    WORD printBytes = static_cast<WORD>(print.size() * sizeof(WCHAR));
    buffer.substituteLength = substituteBytes;
    // The print name follows the null of the substitute name. For the target C:\t\SUB, 8
    // characters, the substitute name takes 24 bytes, so the print name starts at 26 and has 16.
    buffer.printOffset = static_cast<WORD>(substituteBytes + sizeof(WCHAR));
    buffer.printLength = printBytes;
    std::copy(substitute.begin(), substitute.end(), buffer.paths);
    std::copy(print.begin(), print.end(), buffer.paths + substitute.size() + 1);
    // The 8 stands for the four offset and length fields, and two nulls end the names: with the
    // numbers above, 8 + 24 + 16 + 4 = 52, and 60 bytes are passed on with the header. The nulls
    // come from the zeroed buffer.
    buffer.dataLength = static_cast<WORD>(8 + substituteBytes + printBytes + 2 * sizeof(WCHAR));
    // Backup semantics are needed to open a directory at all, and the second flag opens the
    // directory itself instead of following it.
    HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned;
    bool made = h != INVALID_HANDLE_VALUE &&
                DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer, buffer.dataLength + 8, nullptr,
                                0, &returned, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
    // Takes the empty directory away again, so that a caller can try another kind of link under
    // the same name.
    if (!made) {
        RemoveDirectoryA(link.c_str());
    }
    return made;
}

bool isLink(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether the directory lists `path`; Wine lists a FIFO but cannot read its attributes.
bool listed(const std::string& path) {
    WIN32_FIND_DATAW data;
    // A search without a wildcard asks for the entry by name and does not open it, so this works
    // for entries whose attributes cannot be read.
    HANDLE find = FindFirstFileW(exactly(path).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(find);
    return true;
}

// Runs a program of the host in `dir`, as Wine can, and waits until `done` holds: Wine hands
// back no handle to wait on for such a program.
template <typename condition>
bool hostCommand(std::string command, const std::string& dir, condition done) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // On a system without such host programs the start fails and the result is false at once,
    // which callers take as "not possible here".
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        dir.c_str(), &startup, &process)) {
        return false;
    }
    // Up to 500 waits of 10 milliseconds, about five seconds, and less as soon as the effect is
    // seen.
    for (int i = 0; i < 500 && !done(); ++i) {
        Sleep(10);
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
    }
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    // Asked once more, so the answer is the actual state and not whether the program could be
    // started.
    return done();
}

// C:\t\tree\LINK gives C:\t\tree and LINK. Callers pass full paths, so there is a backslash to
// split at.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    std::size_t slash = path.rfind('\\');
    return {path.substr(0, slash), path.substr(slash + 1)};
}

bool makeHostSymlink(const std::string& link, const std::string& target) {
    auto [dir, name] = splitPath(link);
    // The host does not know Windows paths, so the command runs in the directory of the link and
    // uses bare names. They are not quoted and must not contain spaces. `target` keeps its forward
    // slashes and is relative to the link.
    return hostCommand("/bin/ln -s " + target + " " + name, dir, [&] { return isLink(link); });
}

// Wine cannot remove a host link, and removing it as a directory removes an empty target, so
// the host is asked first; elsewhere that fails and the link is removed as a directory.
void removeLink(const std::string& link) {
    auto [dir, name] = splitPath(link);
    if (!hostCommand("/bin/rm -f " + name, dir, [&] { return !exists(link); })) {
        RemoveDirectoryA(link.c_str());
    }
}

std::string readFileBytes(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    check(h != INVALID_HANDLE_VALUE, "open " + path);
    std::string text;
    char buffer[4096];
    DWORD n;
    // At the end of the file ReadFile succeeds with zero bytes, so both conditions are needed to
    // stop on the end and on an error.
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        text.append(buffer, n);
    }
    CloseHandle(h);
    return text;
}

HANDLE inheritableFile(const std::string& path, DWORD access, DWORD disposition) {
    // The TRUE makes the handle inheritable; without it the child would be given a number that
    // means nothing in its own process.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    check(h != INVALID_HANDLE_VALUE, "open " + path);
    return h;
}

std::wstring wideFromUtf8(const std::string& text) {
    // The first call just measures. With -1 as the length the closing null is counted, so "ab"
    // gives 3, and pop_back removes it below. If nothing could be converted, the string has one
    // null and ends up empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    }
    wide.pop_back();
    return wide;
}

// Quoted so that the C runtime's parsing of the command line gives back `arg` exactly.
std::string quoted(const std::string& arg) {
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            // Held back, because what a backslash means depends on whether a quote follows the
            // run.
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more added to escape the quote: one backslash
        // and a quote become three backslashes and a quote. Before another character the run is
        // written as it was.
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');
    return q + "\"";
}

std::string windowsPath(std::string path) {
    // A host path of the build, as Wine's drive Z: shows it.
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Calls `visit` with the path and attributes of every entry of `dir`.
template <typename visitor> void forEachEntry(const std::string& dir, visitor visit) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(exactly(dir + "\\*").c_str(), &data);
    // A directory that cannot be searched is passed over without an error, as this serves the
    // clean-up.
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::string name = narrow(data.cFileName);
        // Without this test the recursive visitors would enter the same directory again and climb
        // into its parent.
        if (name != "." && name != "..") {
            visit(dir + "\\" + name, data.dwFileAttributes);
        }
    } while (FindNextFileW(find, &data));
    // Closed before returning, because removeTree deletes `dir` right afterwards and an open
    // search would hold it.
    FindClose(find);
}

// Both bits must be present: a link to a file has the reparse bit alone and is deleted like a
// file.
constexpr DWORD linkToDirectory = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

// Links go first: once their targets are gone, Wine no longer lists host links at all.
void removeLinks(const std::string& dir) {
    forEachEntry(dir, [](const std::string& path, DWORD attributes) {
        // Tested before the plain directory case, so that the walk never goes through a link. One
        // that leads upwards would otherwise make it go round in circles.
        if ((attributes & linkToDirectory) == linkToDirectory) {
            removeLink(path);
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            removeLinks(path);
        }
    });
}

void removeTree(const std::string& dir) {
    forEachEntry(dir, [](const std::string& path, DWORD attributes) {
        // A read-only file would not be deleted. The decision below uses the attributes from the
        // listing, which this reset does not affect.
        SetFileAttributesW(exactly(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            removeTree(path);
        } else {
            DeleteFileW(exactly(path).c_str());
        }
    });
    // The directory may have been made read-only or hidden itself, and by now it should be empty,
    // as RemoveDirectory requires.
    SetFileAttributesW(exactly(dir).c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(exactly(dir).c_str());
}

} // namespace

winScratch::winScratch() {
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, temp);
    check(n > 0 && n < MAX_PATH, "GetTempPath");
    // Shared by the objects of this process, since several can exist at once: runBinary makes one
    // of its own while a test holds another.
    static unsigned counter = 0;
    for (;;) {
        std::string candidate = std::string(temp) + "classtree-test-" +
                                std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(++counter);
        // Creating the directory is also the test for a free name, so two processes cannot end up
        // with the same one. A leftover from an earlier run just leads to the next number.
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            root = candidate;
            return;
        }
        // Any other error throws; going on would loop without end, for instance where the
        // temporary directory cannot be written.
        check(GetLastError() == ERROR_ALREADY_EXISTS, "CreateDirectory " + candidate);
    }
}

winScratch::~winScratch() {
    // Links have to be gone first, as removeTree goes into whatever is listed as a directory and
    // would delete the contents of a link's target.
    removeLinks(root);
    removeTree(root);
    // Under Wine a tree too deep for its paths is left to the host.
    if (exists(root)) {
        auto [dir, name] = splitPath(root);
        hostCommand("/bin/rm -rf " + name, dir, [&] { return !exists(root); });
    }
}

std::string winScratch::at(const std::string& relative) const {
    std::string path = root + "\\" + relative;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

void winScratch::write(const std::string& relative, const std::string& content,
                       unsigned attributes) const {
    std::string path = at(relative);
    makeParents(path);
    // Share mode 0 keeps others out until the content is complete, and an existing file is
    // replaced.
    HANDLE h = CreateFileW(exactly(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    check(h != INVALID_HANDLE_VALUE, "create " + path);
    DWORD written = 0;
    bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
              written == content.size();
    // Closed before the result is checked, so that a failed write does not leave the handle open
    // when check throws.
    CloseHandle(h);
    check(ok, "write " + path);
    // Comes last, after the content has been written and the file closed.
    setAttributes(path, attributes);
}

void winScratch::makeDir(const std::string& relative, unsigned attributes) const {
    std::string path = at(relative);
    makeParents(path + "\\");
    // makeParents ignores errors, so the result is verified here. A directory that already exists
    // passes, which lets a test fill a directory first and hide it afterwards.
    check(GetFileAttributesW(exactly(path).c_str()) != INVALID_FILE_ATTRIBUTES, "mkdir " + path);
    setAttributes(path, attributes);
}

namespace {

// Creates or opens `name` in the directory `dir`, without any path that grows with the depth.
HANDLE createRelative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG options) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    // Lengths here are in bytes, and the closing null is not counted.
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    // With `dir` as the root directory the name is resolved from that handle, so it can be a
    // single component however deep the directory lies.
    InitializeObjectAttributes(&attributes, &text, 0, dir, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE h = nullptr;
    NTSTATUS result =
        NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF,
                     options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    // The call reports through its own status and not through GetLastError, so `check` cannot be
    // used.
    if (!NT_SUCCESS(result)) {
        throw std::runtime_error("create " + narrow(name.c_str()) + ": status " +
                                 std::to_string(static_cast<unsigned long>(result)));
    }
    return h;
}

} // namespace

void winScratch::writeAtDepth(const std::string& relative, const std::string& name, int levels,
                              const std::string& fileName, const std::string& content) const {
    makeDir(relative);
    HANDLE dir = CreateFileW(widen(at(relative)).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    check(dir != INVALID_HANDLE_VALUE, "open " + at(relative));
    // From here on `dir` is the one open directory handle. A new level is opened before the old
    // one is closed, so when createRelative throws, `dir` is still valid and the handler closes
    // it.
    try {
        for (int i = 0; i < levels; ++i) {
            HANDLE next = createRelative(dir, widen(name), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                         FILE_DIRECTORY_FILE);
            CloseHandle(dir);
            dir = next;
        }
        HANDLE file = createRelative(dir, widen(fileName), GENERIC_WRITE, FILE_NON_DIRECTORY_FILE);
        DWORD written = 0;
        bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                            nullptr) &&
                  written == content.size();
        // Closed before the check, since the handler below knows of the directory alone.
        CloseHandle(file);
        check(ok, "write " + fileName);
    } catch (...) {
        CloseHandle(dir);
        throw;
    }
    CloseHandle(dir);
}

bool winScratch::linkToDirectory(const std::string& relative, const std::string& target) const {
    std::string link = at(relative);
    makeParents(link);
    // The target is relative to the directory of the link, as for a symbolic link, but a junction
    // needs a full path: tree/LINK with the target SUB leads to tree\SUB.
    std::string fromLink = link.substr(0, link.rfind('\\')) + "\\" + target;
    for (char& c : fromLink) {
        if (c == '/') {
            c = '\\';
        }
    }
    // The junction is tried first and the host's link is the fallback. That one gets the target as
    // written, with the slashes of the host.
    return makeJunction(link, fromLink) || makeHostSymlink(link, target);
}

namespace {

std::string backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

} // namespace

bool winScratch::linkToFile(const std::string& relative, const std::string& target) const {
    std::string link = at(relative);
    makeParents(link);
    // Without the privilege to make links, where Windows has the developer mode on.
    constexpr DWORD unprivileged = 0x2;
    // The target stays relative, so it is resolved from where the link is. Success is believed
    // only when the new entry also reads as a reparse point.
    return CreateSymbolicLinkW(exactly(link).c_str(), widen(backslashed(target)).c_str(),
                               unprivileged) != 0 &&
           isLink(link);
}

bool winScratch::junctionToFile(const std::string& relative, const std::string& target) const {
    std::string link = at(relative);
    makeParents(link);
    // The same data as for a directory, but with the path of a file as the target, so the entry
    // looks like a directory and leads to a file.
    return makeJunction(link, splitPath(link).first + "\\" + backslashed(target)) && isLink(link);
}

bool winScratch::fifoFromHost(const std::string& relative) const {
    std::string path = at(relative);
    makeParents(path);
    auto [dir, name] = splitPath(path);
    // Waits for the name to be listed; `exists` would not do, because it asks for attributes.
    return hostCommand("/usr/bin/mkfifo " + name, dir, [&] { return listed(path); });
}

bool winScratch::hostLinkToFile(const std::string& relative, const std::string& target) const {
    std::string path = at(relative);
    makeParents(path);
    auto [dir, name] = splitPath(path);
    // Waits on the listing and not on isLink, because this link may lead to a pipe, whose
    // attributes cannot be read.
    return hostCommand("/bin/ln -s " + target + " " + name, dir, [&] { return listed(path); });
}

bool winScratch::writeProtectFromHost(const std::string& relative) const {
    auto [dir, name] = splitPath(at(relative));
    std::string path = at(relative);
    // Done when the missing write permission shows as the read-only attribute, which is what the
    // program under test sees.
    return hostCommand("/bin/chmod a-w " + name, dir, [&] {
        DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    });
}

bool winScratch::renameFromHost(const std::string& relative, const std::string& newName) const {
    auto [dir, name] = splitPath(at(relative));
    std::string renamed = dir + "\\" + newName;
    // `newName` is a bare name, so the entry stays in its directory. The new path appearing is the
    // sign of success.
    return hostCommand("/bin/mv " + name + " " + newName, dir, [&] { return exists(renamed); });
}

namespace {

// Starts classtree.exe with its standard streams sent to files, or left to its console.
HANDLE startClassTree(const std::vector<std::string>& args, const std::string& cwd,
                      DWORD creationFlags, const std::string& outPath, const std::string& errPath) {
    std::string program = windowsPath(CLASSTREE_BINARY);
    // The program itself comes first on the command line, as the C runtime takes the first part
    // for argv[0].
    std::string command = quoted(program);
    for (const std::string& a : args) {
        command += " " + quoted(a);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::vector<HANDLE> handles;
    // An empty path means that the streams are left to the child's console.
    if (!outPath.empty()) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        // Standard input is at its end from the start, so the child cannot wait for input from the
        // test's own terminal.
        startup.hStdInput = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
        startup.hStdOutput = inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        startup.hStdError = inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        handles = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    }
    PROCESS_INFORMATION process;
    // Wide, so that an argument can name what the ANSI code page cannot.
    std::wstring wideCommand = wideFromUtf8(command);
    // The TRUE lets the child inherit the stream handles. The command line is passed as a writable
    // buffer because CreateProcessW may change it.
    bool started =
        CreateProcessW(wideFromUtf8(program).c_str(), wideCommand.data(), nullptr, nullptr, TRUE,
                       creationFlags, nullptr, wideFromUtf8(cwd).c_str(), &startup, &process);
    // Saved at once, since closing the handles below could replace it.
    DWORD startError = GetLastError();
    // The child has its own copies by now; these are closed whether or not it was started.
    for (HANDLE h : handles) {
        CloseHandle(h);
    }
    if (!started) {
        throw std::runtime_error("cannot start " + program + ": error " +
                                 std::to_string(startError));
    }
    CloseHandle(process.hThread);
    // The caller owns this handle and has to close it.
    return process.hProcess;
}

winRun finishRun(HANDLE process, DWORD milliseconds, const std::string& outPath,
                 const std::string& errPath) {
    winRun result;
    // A run that is still going at the time limit counts as unfinished, even though it is ended
    // right below.
    result.finished = WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
    if (!result.finished) {
        TerminateProcess(process, 255);
        // Terminating is not immediate, so the end is waited for before the exit status and the
        // files are read.
        WaitForSingleObject(process, 5000);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    result.exitCode = code;
    // Read once the process is over, when nothing more is being written. A run on the console
    // leaves both strings empty.
    if (!outPath.empty()) {
        result.output = readFileBytes(outPath);
        result.errors = readFileBytes(errPath);
    }
    return result;
}

} // namespace

winRun runBinary(const std::vector<std::string>& args, const std::string& cwd) {
    // A directory of its own, apart from the tree being walked, so that the captured files never
    // turn up in the listing. The contents are copied into the result before it is removed.
    winScratch capture;
    std::string outPath = capture.at("stdout");
    std::string errPath = capture.at("stderr");
    // Without a console there is no clear and no key wait.
    HANDLE process = startClassTree(args, cwd, DETACHED_PROCESS, outPath, errPath);
    winRun result = finishRun(process, 20000, outPath, errPath);
    CloseHandle(process);
    return result;
}

consoleRun::consoleRun(const std::vector<std::string>& args, const std::string& cwd,
                       bool outputToConsole) {
    // For a run on the console the paths stay empty, which startClassTree and finishRun both take
    // as "not captured".
    if (!outputToConsole) {
        outPath = capture.at("stdout");
        errPath = capture.at("stderr");
    }
    // Wine gives a process started this way a console without a window; in a process group of
    // its own, it alone gets the control events sent to it.
    process =
        startClassTree(args, cwd, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, outPath, errPath);
    // A process can be attached to one console at a time, so the test gives up its own before it
    // joins the child's.
    FreeConsole();
    DWORD id = GetProcessId(process);
    bool attached = false;
    // Attaching fails until the child has its console, so it is tried again for about ten seconds.
    for (int i = 0; i < 1000 && !attached; ++i) {
        attached = AttachConsole(id) != 0;
        if (!attached) {
            Sleep(10);
        }
    }
    if (attached) {
        // CONIN$ and CONOUT$ name the console attached to, wherever the standard streams of the
        // test may lead.
        input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        output =
            CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (!attached || input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        // The destructor does not run when a constructor throws, so the child is ended and its
        // handle closed here.
        TerminateProcess(process, 255);
        CloseHandle(process);
        FreeConsole();
        throw std::runtime_error("cannot attach to the console of classtree.exe: error " +
                                 std::to_string(GetLastError()));
    }
}

consoleRun::~consoleRun() {
    // A wait of zero just asks whether the process is over. A test that failed or was skipped may
    // leave it waiting for a key, and it must not outlive the test.
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process, 255);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
    CloseHandle(input);
    CloseHandle(output);
    // Leaves the child's console, so that a later consoleRun can attach to another.
    FreeConsole();
}

unsigned consoleRun::inputMode() const {
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    return mode;
}

// The program switches these three modes off while it waits for a key, and that is the sign looked
// for. Gives false when the time is up or when the process ends first, so a run that never waits
// does not use up the whole time.
bool consoleRun::waitsForKey(unsigned milliseconds) {
    constexpr DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    for (unsigned waited = 0;; waited += 10) {
        if ((inputMode() & cooked) == 0) {
            return true;
        }
        if (waited >= milliseconds || finishedWithin(0)) {
            return false;
        }
        Sleep(10);
    }
}

void consoleRun::key(unsigned virtualKey, char character, bool down, unsigned controlKeys) const {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(virtualKey);
    record.Event.KeyEvent.uChar.AsciiChar = character;
    record.Event.KeyEvent.dwControlKeyState = controlKeys;
    DWORD written;
    // Written straight into the console's input buffer, so modifiers and keys without a character
    // can be sent as events of their own.
    check(WriteConsoleInputA(input, &record, 1, &written) && written == 1, "WriteConsoleInput");
}

// A full keystroke, down and then up, as a keyboard sends it.
void consoleRun::press(unsigned virtualKey, char character, unsigned controlKeys) const {
    key(virtualKey, character, true, controlKeys);
    key(virtualKey, character, false, controlKeys);
}

std::string consoleRun::row(int y) const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    check(GetConsoleScreenBufferInfo(output, &info), "GetConsoleScreenBufferInfo");
    std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    // Rows are counted from the top of the screen buffer, not of the visible window.
    COORD at = {0, static_cast<SHORT>(y)};
    check(ReadConsoleOutputCharacterW(output, cells.data(), static_cast<DWORD>(cells.size()), at,
                                      &read),
          "ReadConsoleOutputCharacter");
    cells.resize(read);
    // The console pads a row with spaces. On a blank row nothing is found, npos + 1 wraps to 0,
    // and the result is an empty string, which the tests compare with "".
    cells.resize(cells.find_last_not_of(L' ') + 1);
    return narrow(cells.c_str());
}

bool consoleRun::controlEvent(unsigned event) const {
    // The child was started in a new process group, whose number is its own process id, so the
    // event does not go to the test.
    return GenerateConsoleCtrlEvent(event, GetProcessId(process)) != 0;
}

bool consoleRun::finishedWithin(unsigned milliseconds) const {
    return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

winRun consoleRun::finish(unsigned milliseconds) {
    // The handle stays open and the console attached, so a test can still read the input mode
    // afterwards. Closing is left to the destructor.
    return finishRun(process, milliseconds, outPath, errPath);
}

std::vector<std::string> enumerationOrder(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    // Left in the order the system gives, since the tests build their expectations from it. The
    // pattern *.* also matches names without a dot.
    HANDLE find = FindFirstFileW(widen(dir + "\\*.*").c_str(), &data);
    // Unlike the clean-up, this throws when the directory cannot be searched, as an empty order
    // would make an expectation meaningless.
    check(find != INVALID_HANDLE_VALUE, "FindFirstFile " + dir);
    do {
        std::string name = narrow(data.cFileName);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}
