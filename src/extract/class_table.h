#pragma once

// The class table: 50 entries of a class name and its base name, in the order names were met.

#include <string>
#include <string_view>

struct cl {
    std::string className;
    std::string baseName; // empty for a root
};

constexpr int tableCapacity = 50;

extern cl classTable[tableCapacity];
// Index of the last entry in use; -1 when the table is empty.
extern int lastIndex;
// Empties the table.
void reset();

// Whether a name could not be recorded since the last reset because the table was full.
bool tableOverflowed();

struct lookup {
    int index; // -1 when the name is absent and the table is full
    bool appended;
};

// The entry named `name`, appended when absent; writes no field.
lookup findOrAppend(std::string_view name);
