// The program: the whole run is runClassTree.

#include "driver/run.h"

int main(int argc, char** argv) {
    return runClassTree(argc, argv);
}
