// Scans a fixed generated text a given number of times, for counting instructions: the
// difference between two repetition counts is the cost of the scans alone. A third argument
// names the form of the scan.

#include "extract/class_table.h"
#include "extract/scan_forms.h"
#include "extract/scanner.h"
#include "form_named.h"
#include "memory_files.h"
#include "source_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const scanForm* form = argc == 4 ? formNamed(argv[3]) : &fastestForm();
    if (argc < 2 || argc > 4 || form == nullptr) {
        std::fputs("usage: classtree_scan_count REPETITIONS [SAMPLE_BYTES [FORM]]\n"
                   "  FORM: a form of the scan that this processor runs (default the fastest)\n",
                   stderr);
        return 2;
    }
    long repetitions = std::strtol(argv[1], nullptr, 10);
    std::size_t wanted = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::size_t{4} << 20;
    std::vector<std::string> files = sample(sampleKind::large, wanted);
    holdInMemory(files);
    std::size_t bytes = 0;
    for (const std::string& f : files) {
        bytes += f.size();
    }
    for (long r = 0; r < repetitions; ++r) {
        reset();
        for (std::size_t i = 0; i < files.size(); ++i) {
            scanSource(*form, heldName(i));
        }
    }
    std::printf("%zu bytes in %zu files, %d entries\n", bytes, files.size(), lastIndex + 1);
    return 0;
}
