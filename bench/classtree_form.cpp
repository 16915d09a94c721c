// classtree with the scan in a form named on the command line, so that the benchmarks can time
// each form the processor runs; `--list` names those forms, the fastest (the program's) first.

#include "driver/run.h"
#include "extract/scanner.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const scanFormName& form : scanForms) {
            if (form.form == fastestForm()) {
                std::printf("%s", form.name);
            }
        }
        for (const scanFormName& form : scanForms) {
            if (form.form != fastestForm() && formRuns(form.form)) {
                std::printf(" %s", form.name);
            }
        }
        std::printf("\n");
        return 0;
    }
    for (const scanFormName& form : scanForms) {
        if (argc >= 2 && std::strcmp(argv[1], form.name) == 0 && formRuns(form.form)) {
            scanWith = form.form;
            // The form's name stands where the program's name stood.
            return runClassTree(argc - 1, argv + 1);
        }
    }
    std::fputs("usage: classtree_form --list | classtree_form FORM [DIRECTORY]\n"
               "  FORM: a form that this processor runs, as --list names them\n",
               stderr);
    return 2;
}
