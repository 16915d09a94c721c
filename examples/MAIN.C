/* MAIN.C - a C file: scanned, but it declares no class. */
#include <stdio.h>

int main(void) {
    puts("class names in a string are skipped: class Nope;");
    return 0;
}
