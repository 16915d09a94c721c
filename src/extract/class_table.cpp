#include "extract/class_table.h"

cl classTable[tableCapacity];
int lastIndex = -1;
bool tableOverflowed = false;

void reset() {
    lastIndex = -1;
    tableOverflowed = false;
}

lookup findOrAppend(std::string_view name) {
    for (int i = 0; i <= lastIndex; ++i) {
        if (classTable[i].className == name) {
            return {i, false};
        }
    }
    if (lastIndex == tableCapacity - 1) {
        tableOverflowed = true;
        return {-1, false};
    }
    ++lastIndex;
    return {lastIndex, true};
}
