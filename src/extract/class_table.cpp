// The class table and its one lookup, which appends a name it does not find.

#include "extract/class_table.h"

cl classTable[tableCapacity];
int lastIndex = -1;

namespace {

bool overflowed = false;

} // namespace

void reset() {
    lastIndex = -1;
    overflowed = false;
}

bool tableOverflowed() {
    return overflowed;
}

lookup findOrAppend(std::string_view name) {
    for (int i = 0; i <= lastIndex; ++i) {
        const std::string& known = classTable[i].className;
        // The first byte settles most mismatches of equal length before the whole is compared.
        if (known.size() == name.size() && (name.empty() || known[0] == name[0]) && known == name) {
            return {i, false};
        }
    }
    if (lastIndex == tableCapacity - 1) {
        overflowed = true;
        return {-1, false};
    }
    ++lastIndex;
    return {lastIndex, true};
}
