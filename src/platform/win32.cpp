// The platform services on Windows: the directory listing and changes and source files through
// wide names, and the console.

#include "platform/console_keys.h"
#include "platform/platform.h"
#include "platform/wide_names.h"

#include <windows.h>

#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

static_assert(consoleKeyEvent == KEY_EVENT);
static_assert(sizeof(wchar_t) == sizeof(char16_t));

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                               PVOID, ULONG, FILE_INFORMATION_CLASS, BOOLEAN,
                                               PUNICODE_STRING, BOOLEAN);

namespace {

struct directoryIdentity {
    ULONGLONG volume;
    BYTE file[16];

    bool operator==(const directoryIdentity&) const = default;
};

// Enough for many entries in one request, as a large fetch of FindFirstFileEx asks.
constexpr std::size_t listBufferWords = 65536 / sizeof(LONGLONG);

} // namespace

struct enumeration {
    HANDLE find; // FindFirstFileExW's; INVALID_HANDLE_VALUE when the directory is listed by handle
    WIN32_FIND_DATAW data;
    HANDLE listed; // the directory opened for listing by handle
    std::vector<LONGLONG> buffer;
    std::size_t
        offset; // of the next record in buffer, which holds records while it is below filled
    std::size_t filled;
    bool pending;     // data holds an entry not yet handed out
    std::string name; // the last name handed out, as bytes
    bool identified;
    directoryIdentity id;
    std::wstring path; // compared when the directory's identity cannot be read
};

namespace {

const wchar_t* wide(const std::u16string& units) {
    return reinterpret_cast<const wchar_t*>(units.c_str());
}

std::u16string_view unitsOf(const wchar_t* text, std::size_t count) {
    return {reinterpret_cast<const char16_t*>(text), count};
}

// The layer's current directory: its full path in the \\?\ form, which Windows takes as it
// is, and handles to it and to the directories it was entered from, innermost last. Every
// entry is opened relative to the innermost handle, so no path grows with the depth, and a
// name such as "CON.H" is the file of that name and never a device.
std::wstring here;
std::vector<HANDLE> held;

// Read by handle alone: Wine fails the calls that need the path once it is too long for the host.
bool identityOf(HANDLE h, directoryIdentity* id) {
    FILE_ID_INFO info;
    if (GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info)) {
        *id = {info.VolumeSerialNumber, {}};
        std::copy(info.FileId.Identifier, info.FileId.Identifier + 16, id->file);
        return true;
    }
    // Systems before Windows 8 have only the 64-bit index.
    BY_HANDLE_FILE_INFORMATION old;
    if (!GetFileInformationByHandle(h, &old)) {
        return false;
    }
    *id = {old.dwVolumeSerialNumber, {}};
    std::copy_n(reinterpret_cast<const BYTE*>(&old.nFileIndexLow), 4, id->file);
    std::copy_n(reinterpret_cast<const BYTE*>(&old.nFileIndexHigh), 4, id->file + 4);
    return true;
}

// INVALID_FILE_ATTRIBUTES when they cannot be read.
DWORD attributesOf(HANDLE h) {
    FILE_BASIC_INFO info;
    return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)
               ? info.FileAttributes
               : INVALID_FILE_ATTRIBUTES;
}

bool isPlainDirectory(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool isDotOrDotDot(std::u16string_view name) {
    return name == u"." || name == u"..";
}

constexpr ACCESS_MASK directoryAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Held open without delete sharing, a directory of the walk cannot be renamed or replaced while
// the walk is in it or below it.
HANDLE openDirectoryPath(const std::wstring& path) {
    // "\\?\C:" is the volume; its root directory is "\\?\C:\".
    std::wstring name = path.ends_with(L':') ? path + L"\\" : path;
    return CreateFileW(name.c_str(), directoryAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

OBJECT_ATTRIBUTES relativeName(HANDLE dir, const std::u16string& name, UNICODE_STRING* text) {
    text->Buffer = const_cast<wchar_t*>(wide(name));
    text->Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
    text->MaximumLength = text->Length;
    OBJECT_ATTRIBUTES attributes;
    // Case-sensitive, so that the entry of exactly this name is opened.
    InitializeObjectAttributes(&attributes, text, 0, dir, nullptr);
    return attributes;
}

// Opens an entry of the directory `dir` by its exact name; INVALID_HANDLE_VALUE when that fails.
HANDLE openRelative(HANDLE dir, const std::u16string& name, ACCESS_MASK access, ULONG sharing,
                    ULONG options) {
    // A name no longer than a file system allows fits the counted string.
    if (name.size() > 0x7FFF) {
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING text;
    OBJECT_ATTRIBUTES attributes = relativeName(dir, name, &text);
    IO_STATUS_BLOCK status;
    HANDLE h = nullptr;
    if (!NT_SUCCESS(NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                                 sharing, FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT,
                                 nullptr, 0))) {
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

void dropHeld() {
    for (HANDLE h : held) {
        CloseHandle(h);
    }
    held.clear();
}

// The \\?\ form of a full path, which is taken without any change of its names.
std::wstring longForm(const std::wstring& full) {
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) {
        return full;
    }
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// The full path of `path`, with "." and ".." resolved; empty when it cannot be made.
std::wstring fullPath(const std::wstring& path) {
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(result.size()), result.data(),
                                   nullptr);
        if (n == 0) {
            return std::wstring();
        }
        if (n < result.size()) {
            result.resize(n);
            return result;
        }
        result.resize(n);
    }
}

std::wstring withoutTrailingSeparator(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

// Makes `path` the layer's current directory; 0 or the Win32 error that stopped it.
DWORD moveTo(const std::wstring& path) {
    HANDLE h = openDirectoryPath(path);
    if (h == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    DWORD attributes = attributesOf(h);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        CloseHandle(h);
        return error;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(h);
        return ERROR_DIRECTORY;
    }
    dropHeld();
    held.push_back(h);
    here = path;
    return 0;
}

// The directory the process started in is the layer's until it moves.
HANDLE current() {
    if (held.empty()) {
        std::wstring start = fullPath(L".");
        if (start.empty() || moveTo(withoutTrailingSeparator(longForm(start))) != 0) {
            return INVALID_HANDLE_VALUE;
        }
    }
    return held.back();
}

std::size_t lastSeparator(const std::wstring& path) {
    std::size_t at = path.rfind(L'\\');
    // The \\?\ prefix, a drive and a share are not separators between names.
    std::size_t rootEnd = path.starts_with(L"\\\\?\\UNC\\")
                              ? path.find(L'\\', path.find(L'\\', 8) + 1)
                          : path.starts_with(L"\\\\") ? path.find(L'\\', 4)
                                                      : 0;
    return at == std::wstring::npos || rootEnd == std::wstring::npos || at < rootEnd
               ? std::wstring::npos
               : at;
}

// The console as it was at start-up; invalid handles when there is none.
HANDLE consoleOutput = INVALID_HANDLE_VALUE;
WORD startAttributes = 0;
bool haveStartAttributes = false;

HANDLE openConsole(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

} // namespace

bool endsKeyWait(unsigned eventType, bool keyDown, unsigned virtualKey) {
    if (eventType != consoleKeyEvent || !keyDown) {
        return false;
    }
    // Modifier and lock keys on their own, the Windows keys among them.
    switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return false;
    default:
        return true;
    }
}

void stopForLackOfMemory() {
    static const char message[] = "classtree: out of memory\r\n";
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
    ExitProcess(1);
}

// Standard output is left in the C runtime's text mode, which writes a line feed as CR LF to a
// console and to a file alike.
void startPlatform() {
    consoleOutput = openConsole("CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (consoleOutput != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(consoleOutput, &info)) {
        startAttributes = info.wAttributes;
        haveStartAttributes = true;
    }
}

enumeration* openEnumeration() {
    HANDLE dir = current();
    if (dir == INVALID_HANDLE_VALUE) {
        errno = ENOENT;
        return nullptr;
    }
    auto* e = new enumeration{};
    e->listed = INVALID_HANDLE_VALUE;
    e->find = FindFirstFileExW((here + L"\\*").c_str(), FindExInfoBasic, &e->data,
                               FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    e->pending = e->find != INVALID_HANDLE_VALUE;
    // Past the length of path that the system takes (Wine's is the host's), the directory is
    // listed through its handle.
    if (e->find == INVALID_HANDLE_VALUE) {
        // A directory that can be entered but not listed is told of by the walk.
        DWORD findError = GetLastError();
        e->listed = openRelative(dir, std::u16string(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_DIRECTORY_FILE);
        if (e->listed == INVALID_HANDLE_VALUE) {
            delete e;
            errno = findError == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
            return nullptr;
        }
        e->buffer.resize(listBufferWords);
    }
    e->identified = identityOf(dir, &e->id);
    if (!e->identified) {
        e->path = here;
    }
    return e;
}

namespace {

// The next record of a listing by handle; false at its end or on a failure.
bool nextListed(enumeration* e, std::u16string_view* name, DWORD* attributes) {
    if (e->offset >= e->filled) {
        IO_STATUS_BLOCK status;
        ULONG bytes = static_cast<ULONG>(e->buffer.size() * sizeof(LONGLONG));
        if (!NT_SUCCESS(NtQueryDirectoryFile(e->listed, nullptr, nullptr, nullptr, &status,
                                             e->buffer.data(), bytes, FileDirectoryInformation,
                                             FALSE, nullptr, FALSE)) ||
            status.Information == 0) {
            return false;
        }
        e->offset = 0;
        e->filled = status.Information;
    }
    const auto* record = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(
        reinterpret_cast<const unsigned char*>(e->buffer.data()) + e->offset);
    *name = unitsOf(record->FileName, record->FileNameLength / sizeof(WCHAR));
    *attributes = record->FileAttributes;
    e->offset = record->NextEntryOffset == 0 ? e->filled : e->offset + record->NextEntryOffset;
    return true;
}

} // namespace

bool nextEntry(enumeration* e, dirEntry* entry) {
    for (;;) {
        std::u16string_view name;
        DWORD attributes;
        if (e->find != INVALID_HANDLE_VALUE) {
            if (!e->pending && !FindNextFileW(e->find, &e->data)) {
                return false;
            }
            e->pending = false;
            name = unitsOf(e->data.cFileName, wcslen(e->data.cFileName));
            attributes = e->data.dwFileAttributes;
        } else if (!nextListed(e, &name, &attributes)) {
            return false;
        }
        if (!isDotOrDotDot(name)) {
            e->name = bytesFromUnits(name);
            entry->name = e->name.c_str();
            entry->attributes = attributes;
            return true;
        }
    }
}

void closeEnumeration(enumeration* e) {
    if (e->find != INVALID_HANDLE_VALUE) {
        FindClose(e->find);
    } else {
        CloseHandle(e->listed);
    }
    delete e;
}

bool returnedTo(const enumeration* e) {
    HANDLE dir = current();
    if (!e->identified) {
        return dir != INVALID_HANDLE_VALUE && here == e->path;
    }
    directoryIdentity now;
    return dir != INVALID_HANDLE_VALUE && identityOf(dir, &now) && now == e->id;
}

namespace {

std::wstring walkStart;

} // namespace

bool holdWalkStart() {
    walkStart = current() != INVALID_HANDLE_VALUE ? here : std::wstring();
    return !walkStart.empty();
}

bool returnToWalkStart() {
    return !walkStart.empty() && moveTo(walkStart) == 0;
}

void releaseWalkStart() {
    walkStart.clear();
}

namespace {

bool isRelative(const std::wstring& path) {
    bool separatorFirst = path[0] == L'\\' || path[0] == L'/';
    bool drive = path.size() >= 2 && path[1] == L':';
    return !separatorFirst && !drive;
}

} // namespace

const char* startArgument(int argc, char** argv) {
    // The C runtime's arguments are in the ANSI code page, which cannot hold every name; the
    // wide command line can.
    if (argc < 2) {
        return nullptr;
    }
    static std::string first;
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide != nullptr && n == argc) {
        first = bytesFromUnits(reinterpret_cast<const char16_t*>(wide[1]));
    } else {
        // The two parsings disagree: the ANSI form is the best there is.
        int size = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
        std::u16string units(size > 0 ? static_cast<std::size_t>(size) : 1, u'\0');
        if (size > 0) {
            MultiByteToWideChar(CP_ACP, 0, argv[1], -1, reinterpret_cast<wchar_t*>(units.data()),
                                size);
        }
        units.pop_back();
        first = bytesFromUnits(units);
    }
    if (wide != nullptr) {
        LocalFree(wide);
    }
    return first.c_str();
}

int changeDirectory(const char* path) {
    if (*path == '\0') {
        return ENOENT;
    }
    std::u16string units;
    if (!unitsFromBytes(path, units)) {
        return EINVAL;
    }
    std::wstring given(units.begin(), units.end());
    // A relative path starts from the layer's current directory, not the process's.
    if (isRelative(given) && current() != INVALID_HANDLE_VALUE) {
        std::wstring base = here.starts_with(L"\\\\?\\UNC\\") ? L"\\" + here.substr(7)
                            : here.starts_with(L"\\\\?\\")    ? here.substr(4)
                                                              : here;
        given = (base.ends_with(L':') ? base : base + L"\\") + given;
    }
    std::wstring full = fullPath(given);
    DWORD error = full.empty() ? GetLastError() : moveTo(withoutTrailingSeparator(longForm(full)));
    switch (error) {
    case 0:
        return 0;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_NAME:
        return EINVAL;
    default:
        return ENOENT;
    }
}

namespace {

// The attributes that the listing of `dir` gives for `name`; 0 when it gives none.
DWORD listedAttributes(HANDLE dir, const std::u16string& name) {
    HANDLE listing =
        openRelative(dir, std::u16string(), FILE_LIST_DIRECTORY,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE);
    if (listing == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // One record with a name of the longest kind.
    LONGLONG buffer[(sizeof(FILE_DIRECTORY_INFORMATION) + 0x10000) / sizeof(LONGLONG)];
    UNICODE_STRING text;
    relativeName(dir, name, &text);
    IO_STATUS_BLOCK status;
    DWORD attributes = 0;
    if (NT_SUCCESS(NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &status, buffer,
                                        sizeof buffer, FileDirectoryInformation, TRUE, &text,
                                        TRUE))) {
        const auto* record = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer);
        if (unitsOf(record->FileName, record->FileNameLength / sizeof(WCHAR)) == name) {
            attributes = record->FileAttributes;
        }
    }
    CloseHandle(listing);
    return attributes;
}

} // namespace

bool enterDirectory(const char* name) {
    std::u16string units;
    HANDLE dir = current();
    if (dir == INVALID_HANDLE_VALUE || !unitsFromBytes(name, units) || units.empty() ||
        isDotOrDotDot(units)) {
        return false;
    }
    HANDLE h = openRelative(dir, units, directoryAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Wine opens the target of a host link even when asked for the link itself; the directory's
    // own entry for the name still shows the link.
    DWORD attributes = attributesOf(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || !isPlainDirectory(attributes) ||
        !isPlainDirectory(listedAttributes(dir, units))) {
        CloseHandle(h);
        return false;
    }
    held.push_back(h);
    here += L"\\";
    here.append(wide(units));
    return true;
}

bool leaveDirectory() {
    if (current() == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::size_t cut = lastSeparator(here);
    if (held.size() > 1) {
        CloseHandle(held.back());
        held.pop_back();
        here.resize(cut);
        return true;
    }
    // ".." of a root is the root itself.
    return cut == std::wstring::npos || moveTo(here.substr(0, cut)) == 0;
}

// What the listing said is not needed: a pipe or device is told apart once it is open.
sourceHandle openSource(const char* name, std::uint64_t* size, bool) {
    std::u16string units;
    HANDLE dir = current();
    if (dir == INVALID_HANDLE_VALUE || !unitsFromBytes(name, units) || units.empty()) {
        return noSource;
    }
    HANDLE h = openRelative(dir, units, FILE_GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
    if (h == INVALID_HANDLE_VALUE) {
        return noSource;
    }
    // Pipes and devices open as something other than a disk file.
    DWORD attributes = attributesOf(h);
    if (GetFileType(h) != FILE_TYPE_DISK || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        return noSource;
    }
    LARGE_INTEGER bytes;
    *size = GetFileSizeEx(h, &bytes) ? static_cast<std::uint64_t>(bytes.QuadPart) : 0;
    return reinterpret_cast<sourceHandle>(h);
}

long readSource(sourceHandle file, unsigned char* buffer, std::size_t size) {
    DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, chunk, &n, nullptr)) {
        return -1;
    }
    return static_cast<long>(n);
}

void closeSource(sourceHandle file) {
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool outputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void clearConsole() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (consoleOutput == INVALID_HANDLE_VALUE ||
        !GetConsoleScreenBufferInfo(consoleOutput, &info)) {
        return;
    }
    WORD attributes = haveStartAttributes ? startAttributes : info.wAttributes;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    COORD home = {0, 0};
    DWORD written;
    FillConsoleOutputCharacterA(consoleOutput, ' ', cells, home, &written);
    FillConsoleOutputAttribute(consoleOutput, attributes, cells, home, &written);
    SetConsoleCursorPosition(consoleOutput, home);
}

namespace {

// The console input and its mode while the wait has it raw, for the control handler.
HANDLE waitingInput = INVALID_HANDLE_VALUE;
DWORD cookedMode = 0;

// Break, a closed console, logoff and shutdown end the process: the console gets its mode
// back first, then the default action goes on.
BOOL WINAPI giveConsoleBack(DWORD) {
    SetConsoleMode(waitingInput, cookedMode);
    return FALSE;
}

// Reads the records that belong to the key that ended the wait (its repeats, its release, the
// second half of a character sent in two), so that none of them reaches the next program.
void drainKey(HANDLE input, const KEY_EVENT_RECORD& ended) {
    WORD key = ended.wVirtualKeyCode;
    bool released = false;
    bool secondHalfDue = isHighSurrogate(ended.uChar.UnicodeChar);
    // A key is let go within a moment; input that never brings its release is not waited on.
    while ((!released || secondHalfDue) && WaitForSingleObject(input, 500) == WAIT_OBJECT_0) {
        INPUT_RECORD next;
        DWORD n = 0;
        if (!PeekConsoleInputW(input, &next, 1, &n) || n != 1) {
            return;
        }
        if (next.EventType != KEY_EVENT) {
            return;
        }
        const KEY_EVENT_RECORD& k = next.Event.KeyEvent;
        if (secondHalfDue && k.bKeyDown && isLowSurrogate(k.uChar.UnicodeChar)) {
            secondHalfDue = false;
            key = k.wVirtualKeyCode;
            released = false;
        } else if (k.wVirtualKeyCode == key) {
            released = !k.bKeyDown;
        } else if (!(secondHalfDue && !k.bKeyDown)) {
            return;
        }
        ReadConsoleInputW(input, &next, 1, &n);
    }
}

} // namespace

void waitForKey() {
    HANDLE input = openConsole("CONIN$");
    if (input == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD saved;
    if (!GetConsoleMode(input, &saved)) {
        CloseHandle(input);
        return;
    }
    waitingInput = input;
    cookedMode = saved;
    SetConsoleCtrlHandler(giveConsoleBack, TRUE);
    // Without processed input Ctrl+C arrives as a key; keys typed earlier stay queued.
    if (SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT |
                                                          ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) {
        INPUT_RECORD record;
        DWORD n;
        while (ReadConsoleInputW(input, &record, 1, &n) && n == 1) {
            bool isKey = record.EventType == KEY_EVENT;
            if (endsKeyWait(record.EventType, isKey && record.Event.KeyEvent.bKeyDown,
                            isKey ? record.Event.KeyEvent.wVirtualKeyCode : 0)) {
                drainKey(input, record.Event.KeyEvent);
                break;
            }
        }
        SetConsoleMode(input, saved);
    }
    SetConsoleCtrlHandler(giveConsoleBack, FALSE);
    waitingInput = INVALID_HANDLE_VALUE;
    CloseHandle(input);
}
