#pragma once

// Services of the operating system that the tool needs. Both platforms implement them in the
// same rooms, a file for each concept named after it and the platform (listing_posix.cpp beside
// listing_win32.cpp), and CMake chooses the files of the build:
//   listing    the entries of the current directory, and the source files;
//   directory  the current directory: the walk's changes and its start, the first argument;
//   console    the terminal or console: its modes, given back however the run ends, its clear
//              and the lines written on it;
//   key_input  the wait for one key;
//   process    the start-up, and the end for lack of memory.
// The processor's service has a file for each family (processor_*.cpp). A platform's helpers
// (wide_names.cpp, terminal_entry.cpp, ...) and the headers that its files and their tests share
// (console_posix.h, directory_win32.h, ...) are the layer's own: the rest of the program
// includes this header alone.

#include <cstddef>
#include <cstdint>

// Attribute bits of a directory entry, in the DOS/Windows layout.
constexpr unsigned attrHidden = 0x02;
constexpr unsigned attrSystem = 0x04;
constexpr unsigned attrDirectory = 0x10;
constexpr unsigned attrArchive = 0x20;
constexpr unsigned attrReparsePoint = 0x400;

struct dirEntry {
    const char* name; // valid until the next call on the same enumeration
    unsigned attributes;
};

// One enumeration of the current directory, "*.*" with directories included.
struct enumeration;

// Prepares the process: standard streams, console state at start-up.
void startPlatform();

// Ends the run for exhausted memory: the message on standard error, then exit status 1. It
// needs no memory of its own, so that it works however little is left.
[[noreturn]] void stopForLackOfMemory();

// Null when the current directory cannot be enumerated, with errno telling why.
enumeration* openEnumeration();
// Every entry in the platform's order, hidden and system ones included; false when the
// enumeration is exhausted or fails.
bool nextEntry(enumeration* e, dirEntry* entry);
void closeEnumeration(enumeration* e);
// Whether the current directory is still exactly the directory `e` enumerates. A subdirectory
// moved elsewhere while it was walked makes ".." lead somewhere else.
bool returnedTo(const enumeration* e);
// Whether the current directory was removed while the process was in it: it stays current, with
// no name left in the tree.
bool currentDirectoryRemoved();

// Remembers the current directory as the start of a walk; false when it cannot be held.
bool holdWalkStart();
// Changes back to the directory that holdWalkStart remembered.
bool returnToWalkStart();
void releaseWalkStart();

// The program's first argument, in the byte form that names take in this layer; null when
// there is none.
const char* startArgument(int argc, char** argv);

// Changes to any path the user gave, relative or absolute. Returns 0, or the errno value that
// tells why it failed.
int changeDirectory(const char* path);
// Changes into a subdirectory of the current one by its bare name, never through a link.
bool enterDirectory(const char* name);
// Changes to "..".
bool leaveDirectory();

using sourceHandle = std::intptr_t;
constexpr sourceHandle noSource = -1;

// Opens a regular file by its bare name for reading, and tells its size at the opening; noSource
// when that is not possible. `listedAsPlainFile` says that the directory's listing reported the
// name as a file that is neither a directory nor a link; anything else is looked at before it is
// opened. A file that another process holds a lease on is waited for.
sourceHandle openSource(const char* name, std::uint64_t* size, bool listedAsPlainFile = false);
// Raw bytes of the file: the count read, 0 at its end, -1 on an error.
long readSource(sourceHandle file, unsigned char* buffer, std::size_t size);
void closeSource(sourceHandle file);

// Whether standard output is a terminal or console.
bool outputIsTerminal();
// Writes one line of the listing, `depth` tabs and then the `length` bytes of `name`, on the
// console that standard output is, where this platform shows a console characters rather than
// bytes (Windows); control characters are shown there as '?', as shieldedText shows them. 1 when
// the line was written there; 0 when standard output is no such console, and the line is for the
// caller to write as bytes; -1 when the write failed, with errno telling why.
int writeConsoleLine(int depth, const char* name, std::size_t length);
// Clears the console and homes the cursor; does nothing without a console.
void clearConsole();
// Waits for one key press on the console; returns at once without a console.
void waitForKey();

// What a form of the scan may need the processor to run: `base`, what every processor of the
// build's family runs, or a set of instructions beyond it.
enum class instructionSet { base, sse2, avx2, neon };
// Whether this processor, and the system, run `set`: by the family's own means, one file for
// each family (processor_*.cpp).
bool processorRuns(instructionSet set);
