#pragma once

// The class table and the listing as plain values, for tests that scan in-memory text through the
// in-memory directory layer (fake_platform.h).

#include "extract/scan_forms.h"

#include <string>
#include <utility>
#include <vector>

// The entries in use, in index order: className and baseName.
using tableEntries = std::vector<std::pair<std::string, std::string>>;
tableEntries tableContents();

// Scans `text` by `form` as the file F.H of an emptied in-memory layer, read as the layer's
// reads deliver it, into the table as it stands.
void scanAsFile(const std::string& text, const scanForm& form = scanFormInUse);

// What the listing holds after `source` is scanned into an empty table.
std::string listingOf(const std::string& source, bool shieldControls = false);

// Sets the locale for character types for as long as it lives; `ok()` tells whether the
// system has that locale.
class characterLocale {
  public:
    explicit characterLocale(const char* name);
    ~characterLocale();
    characterLocale(const characterLocale&) = delete;
    characterLocale& operator=(const characterLocale&) = delete;
    bool ok() const { return set; }

  private:
    std::string before;
    bool set;
};
