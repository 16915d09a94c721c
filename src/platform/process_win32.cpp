// The process on Windows: its start-up, and its end for lack of memory.

#include "platform/console_win32.h"
#include "platform/platform.h"

#include <windows.h>

void stopForLackOfMemory() {
    static const char message[] = "classtree: out of memory\r\n";
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
    ExitProcess(1);
}

// Standard output is left in the C runtime's text mode, which writes a line feed as CR LF to a
// console and to a file alike.
void startPlatform() {
    noteConsoleAtStart();
}
