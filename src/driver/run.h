#pragma once

#include <string>

// The whole run: start directory, walk, listing, key wait. Returns the exit status.
int runClassTree(int argc, char** argv);

// The line that tells that `argument` could not be entered, for the errno value `error`; what
// of the argument a terminal could take for a control is shown as '?'.
std::string startDirectoryNotice(const char* argument, int error);

// The line that tells that the start directory could not be listed, for the errno value
// `error`: named by `argument` as `startDirectoryNotice` names it, or, when null, as the current
// directory.
std::string startListingNotice(const char* argument, int error);
