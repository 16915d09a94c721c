#pragma once

// The command-line argument cases of the binary tests, one table for every platform. Each
// platform's tests make argumentTree() in a scratch directory, start the program in its "start"
// with the case's arguments, and expect the listing and, for an argument that could not be
// entered, the notice.

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

enum class argumentPlatform { every, posix, windows };

struct argumentCase {
    const char* what;
    argumentPlatform on;
    // "@" stands for the scratch directory and "/" for the platform's separator; a case of one
    // platform alone may write that platform's own.
    std::vector<std::string> args;
    std::vector<std::string> listing; // the lines, without their ends
    std::string reason = ""; // why the first argument could not be entered; empty when it could
    std::string locale = ""; // LC_ALL for the run on POSIX; empty leaves the tests' own
    bool slashKept = false;  // "/" is passed as a slash, whatever the platform's separator
};

inline void PrintTo(const argumentCase& c, std::ostream* os) {
    *os << c.what;
}

// The cases for `platform`, in the order of the table. Tests are named by their place in that
// order, so a case new to a platform goes after all of that platform's others.
inline std::vector<argumentCase> argumentCasesFor(argumentPlatform platform) {
    using enum argumentPlatform;
    const std::string noEntry = "No such file or directory";
    const std::vector<argumentCase> table = {
        {"no argument", every, {}, {"Start"}},
        {"missing directory", every, {"@/missing"}, {"Start"}, noEntry},
        {"regular file", every, {"@/plain.H"}, {"Start"}, "Not a directory"},
        {"empty string", every, {""}, {"Start"}, noEntry},
        {"an option", every, {"--help"}, {"Start"}, noEntry},
        {"name that cannot be a path", windows, {"a<b>|c"}, {"Start"}, "Invalid argument"},
        {"absolute directory", every, {"@/other"}, {"Other"}},
        {"relative directory", every, {"../other"}, {"Other"}},
        {"relative directory with a slash", windows, {"../other"}, {"Other"}, "", "", true},
        {"hidden directory the user names", windows, {"..\\hidden"}, {"InHidden"}},
        {"second argument is ignored", every, {"@/other", "@/start"}, {"Other"}},
        {"directory named in Japanese", windows, {"@\\\u65E5\u672C"}, {"Japanese"}},
        {"relative directory named in Cyrillic",
         windows,
         {"..\\\u043A\u043B\u0430\u0441\u0441\u044B"},
         {"Russian"}},
        {"long form", windows, {"\\\\?\\@\\other"}, {"Other"}},
        {"long form ending in a dot, beside the name without it",
         windows,
         {"\\\\?\\@\\TDOT."},
         {"EndsInDot"}},
        {"long form ending in a space", windows, {"\\\\?\\@\\TSPACE "}, {"EndsInSpace"}},
        {"long form with a separator after the dot", windows, {"\\\\?\\@\\TDOT.\\"}, {"EndsInDot"}},
        {"ordinary path ending in a dot, which Win32 drops", windows, {"@\\TDOT."}, {"Sibling"}},
        {"directory named like a device", windows, {"@\\AUX"}, {"InAux"}},
        {"relative directory named like the console", windows, {"..\\CON"}, {"InCon"}},
        {"directory named like a device with an extension", windows, {"@\\COM1.H"}, {"InCom"}},
        {"device name in another case, with a dot after it", windows, {"@\\aux."}, {"InAux"}},
        {"long form of a directory named like a device", windows, {"\\\\?\\@\\AUX"}, {"InAux"}},
        {"device name with no directory of that name", windows, {"@\\NUL"}, {"Start"}, noEntry},
        {"second argument is no fallback", every, {"@/missing", "@/other"}, {"Start"}, noEntry},
        {"empty first, directory second", every, {"", "@/other"}, {"Start"}, noEntry},
        {"further arguments are ignored", every, {"@/other", "x", "@", ""}, {"Other"}},
        // A space can be shown, in a one-byte locale as in UTF-8.
        {"space in the name, one-byte locale", posix, {"@/no such"}, {"Start"}, noEntry, "C"},
        {"space in the name, UTF-8", posix, {"@/no such"}, {"Start"}, noEntry, "C.UTF-8"},
        // The quoting of the command line keeps it one argument.
        {"space in the name", windows, {"@/no such"}, {"Start"}, noEntry},
    };
    std::vector<argumentCase> cases;
    for (const argumentCase& c : table) {
        if (c.on == every || c.on == platform) {
            cases.push_back(c);
        }
    }
    return cases;
}

// Paths from the scratch directory and their contents. Win32 changes some of the names in a
// path: a trailing dot or space is dropped, a device's name is the device; "TDOT" beside "TDOT."
// would be listed in its place.
inline std::vector<std::pair<std::string, std::string>> argumentTree() {
    return {
        {"start/START.H", "class Start {\n"},
        {"other/OTHER.H", "class Other {\n"},
        {"hidden/HIDDEN.H", "class InHidden {\n"},
        {"plain.H", "class PlainFile {\n"},
        {"\u65E5\u672C/JP.H", "class Japanese {\n"},
        {"\u043A\u043B\u0430\u0441\u0441\u044B/RU.H", "class Russian {\n"},
        {"TDOT/NEAR.H", "class Sibling {\n"},
        {"TDOT./DOT.H", "class EndsInDot {\n"},
        {"TSPACE /SPACE.H", "class EndsInSpace {\n"},
        {"AUX/AUX.H", "class InAux {\n"},
        {"CON/CON.H", "class InCon {\n"},
        {"COM1.H/COM.H", "class InCom {\n"},
    };
}

// The case's arguments for the scratch directory `scratch` on a platform that separates the
// names of a path with `separator`.
inline std::vector<std::string> argumentsOf(const argumentCase& c, const std::string& scratch,
                                            char separator) {
    std::vector<std::string> args;
    for (std::string a : c.args) {
        if (!c.slashKept) {
            for (char& ch : a) {
                ch = ch == '/' ? separator : ch;
            }
        }
        if (std::size_t at = a.find('@'); at != std::string::npos) {
            a.replace(at, 1, scratch);
        }
        args.push_back(a);
    }
    return args;
}

// The lines, each ended by `lineEnd`.
inline std::string linesEndedBy(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + lineEnd;
    }
    return text;
}

// What the program writes on standard error for the case run with `args`.
inline std::string startNotice(const argumentCase& c, const std::vector<std::string>& args,
                               const std::string& lineEnd) {
    if (c.reason.empty()) {
        return "";
    }
    return "classtree: cannot enter \"" + args[0] + "\": " + c.reason +
           "; the current directory was examined instead" + lineEnd;
}
