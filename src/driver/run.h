#pragma once

// The whole run: start directory, walk, listing, key wait. Returns the exit status.
int runClassTree(int argc, char** argv);
