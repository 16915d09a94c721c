#include "driver/run.h"

#include "driver/walk.h"
#include "extract/class_table.h"
#include "platform/platform.h"
#include "report/hierarchy.h"

#include <cstdio>
#include <new>
#include <stdexcept>

int runClassTree(int argc, char** argv) {
    startPlatform();
    try {
        // A start directory that cannot be entered leaves the walk where the program started.
        if (argc > 1) {
            changeDirectory(argv[1]);
        }
        reset();
        walkDirectory();
        return showHierarchy() ? 0 : 1;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::fputs("classtree: out of memory\n", stderr);
    return 1;
}
