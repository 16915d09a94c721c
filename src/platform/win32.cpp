#include "platform/console_keys.h"
#include "platform/platform.h"

#include <windows.h>

#include <string>

static_assert(consoleKeyEvent == KEY_EVENT);

namespace {

struct directoryIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;

    bool operator==(const directoryIdentity&) const = default;
};

} // namespace

struct enumeration {
    HANDLE find;
    WIN32_FIND_DATAA data;
    bool pending; // data holds an entry not yet handed out
    bool identified;
    directoryIdentity id;
    std::string path; // compared when the directory's identity cannot be read
};

namespace {

bool identityOf(const char* path, directoryIdentity* id) {
    HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok) {
        *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    }
    return ok;
}

std::string currentDirectory() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(path.size()), path.data());
        if (n == 0) {
            return std::string();
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

bool isPlainDirectory(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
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
    auto* e = new enumeration{};
    e->find = FindFirstFileA("*.*", &e->data);
    if (e->find == INVALID_HANDLE_VALUE) {
        delete e;
        return nullptr;
    }
    e->pending = true;
    e->identified = identityOf(".", &e->id);
    if (!e->identified) {
        e->path = currentDirectory();
    }
    return e;
}

bool nextEntry(enumeration* e, dirEntry* entry) {
    for (;;) {
        if (!e->pending && !FindNextFileA(e->find, &e->data)) {
            return false;
        }
        e->pending = false;
        if (!isDotOrDotDot(e->data.cFileName)) {
            entry->name = e->data.cFileName;
            entry->attributes = e->data.dwFileAttributes;
            return true;
        }
    }
}

void closeEnumeration(enumeration* e) {
    FindClose(e->find);
    delete e;
}

bool returnedTo(const enumeration* e) {
    if (!e->identified) {
        std::string now = currentDirectory();
        return !now.empty() && now == e->path;
    }
    directoryIdentity now;
    return identityOf(".", &now) && now == e->id;
}

bool changeDirectory(const char* path) {
    return *path != '\0' && SetCurrentDirectoryA(path) != 0;
}

bool enterDirectory(const char* name) {
    // Held open without delete sharing, the directory cannot be renamed or replaced by a link
    // between the check and the change.
    HANDLE h = CreateFileA(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // Wine opens the target of a host link even when asked for the link itself; the attributes
    // by name still show the link.
    DWORD byName = GetFileAttributesA(name);
    bool entered = GetFileInformationByHandle(h, &info) &&
                   isPlainDirectory(info.dwFileAttributes) && isPlainDirectory(byName) &&
                   SetCurrentDirectoryA(name) != 0;
    CloseHandle(h);
    return entered;
}

bool leaveDirectory() {
    return SetCurrentDirectoryA("..") != 0;
}

sourceHandle openSource(const char* name, std::uint64_t* size) {
    HANDLE h =
        CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return noSource;
    }
    // Device names such as "CON.H" and pipes open as something other than a disk file.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        return noSource;
    }
    *size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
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

void waitForKey() {
    HANDLE input = openConsole("CONIN$");
    if (input == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD saved;
    // Without processed input Ctrl+C arrives as a key; keys typed earlier stay queued.
    if (GetConsoleMode(input, &saved) &&
        SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT |
                                                          ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) {
        INPUT_RECORD record;
        DWORD n;
        while (ReadConsoleInputA(input, &record, 1, &n) && n == 1) {
            bool isKey = record.EventType == KEY_EVENT;
            if (endsKeyWait(record.EventType, isKey && record.Event.KeyEvent.bKeyDown,
                            isKey ? record.Event.KeyEvent.wVirtualKeyCode : 0)) {
                break;
            }
        }
        SetConsoleMode(input, saved);
    }
    CloseHandle(input);
}
