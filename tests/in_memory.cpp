/*
 * Scans text held in memory and hands back the class table or the written listing as ordinary
 * values, passing the listing through a temporary file.
 */
#include "in_memory.h"

#include <clocale>

#include "extract/class_table.h"
#include "extract/scan_forms.h"
#include "extract/scanner.h"
#include "fake_platform.h"
#include "report/hierarchy.h"

#include <cstdio>

tableEntries tableContents() {
    tableEntries result;
    for (int i = 0; i <= lastIndex; ++i) {
        result.emplace_back(classTable[i].className, classTable[i].baseName);
    }
    return result;
}

void scanAsFile(const std::string& text, const scanForm& form) {
    resetFake();
    fake.files["/F.H"].content = text;
    scanSource(form, "F.H");
}

std::string listingOf(const std::string& source, bool shieldControls) {
    reset();
    scanAsFile(source);
    std::FILE* out = std::tmpfile();
    if (out == nullptr) {
        return "[no temporary file]";
    }
    listing l{out, shieldControls, false};
    writeHierarchy(l);
    // The write position is the listing's length, so it has to be taken before the rewind.
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    return text;
}

// The current name is copied into `before` first, since the second call changes the locale and may
// overwrite the string the first returned.
characterLocale::characterLocale(const char* name)
    : before(std::setlocale(LC_CTYPE, nullptr)), set(std::setlocale(LC_CTYPE, name) != nullptr) {}

characterLocale::~characterLocale() {
    std::setlocale(LC_CTYPE, before.c_str());
}
