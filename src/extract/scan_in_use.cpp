// The scan of a file by the form in use. Alone in its file, so that a program may give
// scanSource(fileName, listedAsPlainFile) a definition of its own in place of this one, as the
// benchmark that times each form over a whole run does.

#include "extract/scan_forms.h"
#include "extract/scanner.h"

const scanForm& scanFormInUse = fastestForm();

void scanSource(const char* fileName, bool listedAsPlainFile) {
    scanSource(scanFormInUse, fileName, listedAsPlainFile);
}
