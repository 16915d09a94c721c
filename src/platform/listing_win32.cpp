// The platform services on Windows that list and read: the listing of the layer's current
// directory, by the system's search or by its handle where the search does not take the path,
// and the source files.

#include "platform/directory_win32.h"
#include "platform/platform.h"
#include "platform/wide_names.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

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

using namespace win32;

namespace {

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

} // namespace

enumeration* openEnumeration() {
    HANDLE dir = current();
    if (dir == INVALID_HANDLE_VALUE) {
        errno = ENOENT;
        return nullptr;
    }
    auto* e = new enumeration{};
    e->listed = INVALID_HANDLE_VALUE;
    e->find = FindFirstFileExW((currentPath() + L"\\*").c_str(), FindExInfoBasic, &e->data,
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
        e->path = currentPath();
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
        return dir != INVALID_HANDLE_VALUE && currentPath() == e->path;
    }
    directoryIdentity now;
    return dir != INVALID_HANDLE_VALUE && identityOf(dir, &now) && now == e->id;
}

DWORD win32::listedAttributes(HANDLE dir, const std::u16string& name) {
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

// An entry listed as a plain file is opened itself, never through a reparse point put in its
// place since the listing: a link or junction could lead the open to a pipe or a device, which
// may act on being opened before its type is seen. A link that the listing showed is followed,
// and what it leads to must be a disk file.
sourceHandle openSource(const char* name, std::uint64_t* size, bool listedAsPlainFile) {
    std::u16string units;
    HANDLE dir = current();
    if (dir == INVALID_HANDLE_VALUE || !unitsFromBytes(name, units) || units.empty()) {
        return noSource;
    }
    ULONG options = FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY;
    if (listedAsPlainFile) {
        options |= FILE_OPEN_REPARSE_POINT;
    }
    HANDLE h = openRelative(dir, units, FILE_GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, options);
    if (h == INVALID_HANDLE_VALUE) {
        return noSource;
    }
    // Pipes and devices open as something other than a disk file.
    DWORD attributes = attributesOf(h);
    if (GetFileType(h) != FILE_TYPE_DISK || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (listedAsPlainFile && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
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
