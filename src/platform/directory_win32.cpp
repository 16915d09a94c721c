// The Windows layer's current directory: held as handles to it and to the directories it was
// entered from, named by its full path in the \\?\ form, moved by the walk and to the directory
// the user names; and the program's first argument as a name.

#include "platform/directory_win32.h"
#include "platform/platform.h"
#include "platform/wide_names.h"

#include <shellapi.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace win32;

namespace {

// The layer's current directory: its full path in the \\?\ form, which Windows takes as it
// is, and handles to it and to the directories it was entered from, innermost last. Every
// entry is opened relative to the innermost handle, so no path grows with the depth, and a
// name such as "CON.H" is the file of that name and never a device.
std::wstring here;
std::vector<HANDLE> held;

bool isPlainDirectory(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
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

bool isLongForm(const std::wstring& path) {
    return path.starts_with(L"\\\\?\\");
}

// In the \\?\ form a slash is part of a name.
std::wstring withoutTrailingSeparator(std::wstring path) {
    bool slashSeparates = !isLongForm(path);
    while (path.size() > 1 && (path.back() == L'\\' || (slashSeparates && path.back() == L'/'))) {
        path.pop_back();
    }
    return path;
}

// The full path of a directory the user named. GetFullPathNameW takes a last name such as "AUX"
// or "COM1.H" for the device, which is never a directory: the name is taken as the directory
// of that name, with its trailing dots and spaces dropped as from any other last name.
std::wstring namedDirectory(const std::wstring& given) {
    std::wstring full = fullPath(given);
    if (!full.starts_with(L"\\\\.\\") || given.starts_with(L"\\\\.\\")) {
        return full;
    }
    // After a separator no name is a device's.
    full = withoutTrailingSeparator(fullPath(given + L"\\"));
    while (!full.empty() && (full.back() == L'.' || full.back() == L' ')) {
        full.pop_back();
    }
    return full;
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

} // namespace

OBJECT_ATTRIBUTES win32::relativeName(HANDLE dir, const std::u16string& name,
                                      UNICODE_STRING* text) {
    text->Buffer = const_cast<wchar_t*>(wide(name));
    text->Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
    text->MaximumLength = text->Length;
    OBJECT_ATTRIBUTES attributes;
    // Case-sensitive, so that the entry of exactly this name is opened.
    InitializeObjectAttributes(&attributes, text, 0, dir, nullptr);
    return attributes;
}

HANDLE win32::openRelative(HANDLE dir, const std::u16string& name, ACCESS_MASK access,
                           ULONG sharing, ULONG options) {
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

DWORD win32::attributesOf(HANDLE h) {
    FILE_BASIC_INFO info;
    return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)
               ? info.FileAttributes
               : INVALID_FILE_ATTRIBUTES;
}

// The directory the process started in is the layer's until it moves.
HANDLE win32::current() {
    if (held.empty()) {
        std::wstring start = fullPath(L".");
        if (start.empty() || moveTo(withoutTrailingSeparator(longForm(start))) != 0) {
            return INVALID_HANDLE_VALUE;
        }
    }
    return held.back();
}

const std::wstring& win32::currentPath() {
    return here;
}

bool currentDirectoryRemoved() {
    // The walk holds the directories it is in without delete sharing: none can be removed.
    return false;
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
    // The \\?\ form is taken as written: a name ending in a dot or a space is the
    // directory of exactly that name.
    std::wstring full = isLongForm(given) ? given : namedDirectory(given);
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
