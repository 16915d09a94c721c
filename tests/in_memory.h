#pragma once

// The class table and the listing as plain values, for tests that scan in-memory text.

#include <string>
#include <utility>
#include <vector>

// The entries in use, in index order: className and baseName.
using tableEntries = std::vector<std::pair<std::string, std::string>>;
tableEntries tableContents();

// What the listing holds after `source` is scanned into an empty table.
std::string listingOf(const std::string& source, bool shieldControls = false);
