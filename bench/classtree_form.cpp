// classtree with the scan in a form named on the command line, so that the benchmarks can time
// each form the processor runs; `--list` names those forms, the fastest (the program's) first.

#include "driver/run.h"
#include "extract/scan_forms.h"
#include "extract/scanner.h"
#include "form_named.h"

#include <cstdio>
#include <cstring>

namespace {

const scanForm* chosen = nullptr;

} // namespace

// In place of the library's, which scans by the fastest form: the walk scans by the chosen one.
void scanSource(const char* fileName, bool listedAsPlainFile) {
    scanSource(*chosen, fileName, listedAsPlainFile);
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        std::printf("%s", fastestForm().name);
        for (const scanForm* form : scanForms()) {
            if (form != &fastestForm() && runsHere(*form)) {
                std::printf(" %s", form->name);
            }
        }
        std::printf("\n");
        return 0;
    }
    chosen = argc >= 2 ? formNamed(argv[1]) : nullptr;
    if (chosen != nullptr) {
        // The form's name stands where the program's name stood.
        return runClassTree(argc - 1, argv + 1);
    }
    std::fputs("usage: classtree_form --list | classtree_form FORM [DIRECTORY]\n"
               "  FORM: a form that this processor runs, as --list names them\n",
               stderr);
    return 2;
}
