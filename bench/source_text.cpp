/*
 * Generates imitation C++ source for the benchmarks, drawing each choice from a small seeded
 * generator, so that a file number and a shape determine the text. A shape function turns the
 * number into a size and a line ending, and sourceText then seeds a fresh generator, writes a file
 * header and appends random top-level items until the size is reached. The writer's methods share
 * one output string, one generator and one indentation level. Since each draw moves the generator
 * on, adding, dropping or reordering a draw changes what follows in the file, and corpusVersion in
 * the corpus writer has to be bumped.
 */
#include "source_text.h"

#include <array>
#include <string_view>

std::uint64_t sequence::next() {
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    // The mixing works on the copy z, so the state stays a plain counter that grows by the same
    // step on each call and wraps at 2^64. Both multiplications also wrap, which is well defined
    // for unsigned values.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Reduces one draw to 0 through bound - 1. A bound of 0 would divide by zero, so callers pass at
// least 1. The slight bias of the remainder doesn't matter for bounds this small.
std::size_t sequence::below(std::size_t bound) {
    return static_cast<std::size_t>(next() % bound);
}

// Uses up one draw whatever the outcome. With 40, the values 0 to 39 out of 0 to 99 give true; 0
// is never true and 100 always is.
bool sequence::chance(unsigned percent) {
    return below(100) < percent;
}

namespace {

constexpr std::array<std::string_view, 48> nouns = {
    "buffer",  "count",   "cache",   "user",   "record",  "index",   "layer",   "config",
    "state",   "point",   "packet",  "file",   "stream",  "table",   "value",   "vector",
    "widget",  "handler", "manager", "parser", "scanner", "token",   "node",    "tree",
    "list",    "queue",   "map",     "key",    "entry",   "frame",   "color",   "shape",
    "region",  "panel",   "dialog",  "window", "button",  "message", "session", "document",
    "element", "image",   "format",  "source", "target",  "path",    "limit",   "block"};

constexpr std::array<std::string_view, 26> verbs = {
    "get",   "set",    "create", "check",  "build", "clear",  "close",  "merge", "render",
    "copy",  "load",   "save",   "update", "find",  "insert", "remove", "read",  "write",
    "parse", "handle", "reset",  "count",  "match", "open",   "apply",  "show"};

// The three empty entries are weights: three class names in ten get no suffix. These words are
// already capitalised, and className appends them as they are.
constexpr std::array<std::string_view, 10> suffixes = {"",        "",     "",     "Base",  "Impl",
                                                       "Manager", "Info", "Data", "Proxy", "Cache"};

// Serves for return types too, hence the void, which valueType replaces where a variable or
// parameter is declared.
constexpr std::array<std::string_view, 12> types = {
    "int",         "long",        "unsigned",    "bool", "double",        "char",
    "std::size_t", "const char*", "std::string", "void", "std::uint32_t", "float"};

constexpr std::array<std::string_view, 16> sentenceWords = {
    "the",  "a",      "of",   "when", "is",      "this",   "each",  "for",
    "that", "called", "once", "with", "current", "before", "after", "returns"};

constexpr std::array<std::string_view, 8> headers = {"<vector>",    "<string>", "<cstdio>",
                                                     "<cstring>",   "<memory>", "<map>",
                                                     "<algorithm>", "<cstdint>"};

// The bound comes from the array's own length, so words can be added to a table without touching
// the callers, though that changes the text generated. The view returned points at a string
// literal and stays valid.
template <std::size_t N>
std::string_view pick(sequence& rnd, const std::array<std::string_view, N>& words) {
    return words[rnd.below(N)];
}

// Needs a non-empty word that starts with a lowercase ASCII letter, as the nouns and verbs do: 'b'
// - 'a' + 'A' is 'B'. An empty suffix must not be passed here.
std::string capitalised(std::string_view word) {
    std::string s(word);
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Appends to a string and draws from a generator that the caller owns; both must outlive the
// writer. Methods that return a string only compose a fragment, while those that return nothing
// emit whole lines through line().
struct writer {
    std::string& out;
    sequence& rnd;
    bool crlf;
    int indent = 0;

    // Every line ending is written here, which is what keeps a file wholly LF or wholly CRLF. An
    // empty text gets no indentation, so blank lines carry no trailing spaces.
    void line(std::string_view text) {
        if (!text.empty()) {
            out.append(static_cast<std::size_t>(indent) * 4, ' ');
            out.append(text);
        }
        if (crlf) {
            out.push_back('\r');
        }
        out.push_back('\n');
    }

    // Draws a new name on every call. A caller that needs the same name twice has to keep the
    // result, as classDefinition does for the constructor and destructor.
    std::string className() {
        std::string name = capitalised(pick(rnd, nouns));
        if (rnd.chance(40)) {
            name += capitalised(pick(rnd, nouns));
        }
        return name + std::string(pick(rnd, suffixes));
    }

    std::string functionName() {
        return std::string(pick(rnd, verbs)) + capitalised(pick(rnd, nouns));
    }

    std::string variableName() {
        std::string name(pick(rnd, nouns));
        if (rnd.chance(30)) {
            name += capitalised(pick(rnd, nouns));
        }
        return name;
    }

    // Yields a capitalised verb with an s, then the given number of words, alternating between the
    // two tables: sentence(2) may give "Loads the buffer." It holds only letters, spaces and the
    // final full stop, so it can stand inside a string literal or block comment without closing
    // it.
    std::string sentence(std::size_t words) {
        std::string s = capitalised(pick(rnd, verbs)) + "s";
        for (std::size_t i = 0; i < words; ++i) {
            s += ' ';
            s += (i % 2 == 0) ? pick(rnd, sentenceWords) : pick(rnd, nouns);
        }
        return s + ".";
    }

    // Turning void into int makes int twice as likely as any other type here, 2 in 12.
    std::string valueType() {
        std::string_view type = pick(rnd, types);
        return std::string(type == "void" ? "int" : type);
    }

    std::string parameters() {
        std::string s;
        std::size_t n = rnd.below(4);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) {
                s += ", ";
            }
            if (rnd.chance(40)) {
                s += "const " + className() + "& " + variableName();
            } else {
                s += valueType() + " " + variableName();
            }
        }
        return s;
    }

    // Returns a fragment without a semicolon, for use as an initialiser, argument or condition. No
    // case produces a quote or a slash, so strings and comments come only from the callers.
    std::string expression() {
        switch (rnd.below(6)) {
        case 0:
            return variableName() + " + " + std::to_string(rnd.below(64));
        case 1:
            return functionName() + "(" + variableName() + ")";
        case 2:
            return variableName() + "." + functionName() + "()";
        case 3:
            return variableName() + "_ != nullptr";
        case 4:
            return variableName() + "[" + variableName() + "]";
        default:
            return variableName() + " < " + variableName() + ".size()";
        }
    }

    void docComment() {
        line("/**");
        line(" * " + sentence(4 + rnd.below(8)));
        if (rnd.chance(50)) {
            line(" *");
            line(" * " + sentence(6 + rnd.below(10)));
            line(" * " + sentence(3 + rnd.below(6)));
        }
        if (rnd.chance(40)) {
            line(" * @param " + variableName() + " " + sentence(3));
        }
        line(" */");
    }

    // The file number goes into the first comment, so two files differ there even if their random
    // names agree. One to five include lines follow, in angle brackets or quotes with about equal
    // odds.
    void fileHeader(std::uint64_t fileNumber) {
        line("/*");
        line(" * " + className() + std::to_string(fileNumber) + ": " + sentence(5 + rnd.below(5)));
        line(" *");
        line(" * Copyright (c) 1994-2003 the authors. All rights reserved.");
        line(" */");
        line("");
        std::size_t includes = 1 + rnd.below(5);
        for (std::size_t i = 0; i < includes; ++i) {
            if (rnd.chance(50)) {
                line("#include " + std::string(pick(rnd, headers)));
            } else {
                line("#include \"" + className() + ".H\"");
            }
        }
        line("");
    }

    void statement(int depth) {
        // Kinds 0 to 6 take one line and kinds 7 to 11 open a nested body. From depth 2 on only
        // the first seven can be drawn, which is what ends the recursion between statement and
        // block.
        std::size_t kind = rnd.below(depth < 2 ? 12 : 7);
        switch (kind) {
        case 0:
        case 1:
            line(valueType() + " " + variableName() + " = " + expression() + ";");
            break;
        case 2:
            line(functionName() + "(" + variableName() + ", " + expression() + ");");
            break;
        case 3:
            line("// " + sentence(3 + rnd.below(9)));
            break;
        case 4:
            // The doubled backslash puts a backslash and an n into the generated literal, not a
            // real line break, so the string closes on its own line.
            line("std::fprintf(stderr, \"" + sentence(2 + rnd.below(5)) + " %d\\n\", " +
                 variableName() + ");");
            break;
        case 5:
            line(variableName() + "_ = " + expression() + "; /* " + sentence(2) + " */");
            break;
        case 6:
            line("return " + expression() + ";");
            break;
        case 7:
        case 8:
            line("if (" + expression() + ") {");
            block(depth + 1);
            if (rnd.chance(40)) {
                line("} else {");
                block(depth + 1);
            }
            line("}");
            break;
        case 9:
            line("for (std::size_t i = 0; i < " + variableName() + ".size(); ++i) {");
            block(depth + 1);
            line("}");
            break;
        case 10:
            line("while (" + expression() + ") {");
            block(depth + 1);
            line("}");
            break;
        default:
            line("switch (" + variableName() + ") {");
            for (std::size_t i = 0, n = 2 + rnd.below(3); i < n; ++i) {
                line("case " + std::to_string(i) + ":");
                ++indent;
                // Adding 2 puts the depth past the limit even from depth 0, so each case holds one
                // single-line statement and never another nested body.
                statement(depth + 2);
                line("break;");
                --indent;
            }
            line("default:");
            ++indent;
            line("continue;");
            --indent;
            line("}");
            break;
        }
    }

    // Writes one to four statements one level deeper and restores the indentation before the
    // caller emits the closing brace.
    void block(int depth) {
        ++indent;
        // The count is drawn once, in the initialiser. Drawn in the condition, it would change on
        // each pass and use up extra draws.
        for (std::size_t i = 0, n = 1 + rnd.below(4); i < n; ++i) {
            statement(depth);
        }
        --indent;
    }

    // An empty owner makes a free function; otherwise the name is qualified with it. The second
    // chance applies only to the 40% without a doc comment, so 60% get one, 24% get two line
    // comments and 16% get none.
    void function(const std::string& owner) {
        if (rnd.chance(60)) {
            docComment();
        } else if (rnd.chance(60)) {
            line("// " + sentence(4 + rnd.below(6)));
            line("// " + sentence(4 + rnd.below(6)));
        }
        std::string head = std::string(pick(rnd, types)) + " ";
        if (!owner.empty()) {
            head += owner + "::";
        }
        line(head + functionName() + "(" + parameters() + ") {");
        block(0);
        line("}");
        line("");
    }

    void member() {
        switch (rnd.below(8)) {
        case 0:
        case 1:
            line(std::string(pick(rnd, types)) + " " + functionName() + "(" + parameters() +
                 ") const;");
            break;
        case 2:
            line("virtual void " + functionName() + "(" + parameters() + ");");
            break;
        case 3:
            line(valueType() + " " + variableName() + "_; // " + sentence(2));
            break;
        case 4:
            line(className() + "* " + variableName() + "_ = nullptr;");
            break;
        case 5:
            line("bool " + functionName() + "() const { return " + variableName() + "_ != 0; }");
            break;
        case 6:
            if (rnd.chance(30)) {
                line("friend class " + className() + ";");
            } else {
                line("static const int " + variableName() +
                     "Limit = " + std::to_string(rnd.below(1000)) + ";");
            }
            break;
        default:
            line((rnd.chance(30) ? "enum class " : "enum ") + capitalised(pick(rnd, nouns)) +
                 " { " + capitalised(pick(rnd, nouns)) + ", " + capitalised(pick(rnd, nouns)) +
                 " };");
            break;
        }
    }

    void classDefinition() {
        if (rnd.chance(60)) {
            docComment();
        }
        std::string name = className();
        if (rnd.chance(15)) {
            line(rnd.chance(50) ? "template <class T>" : "template <typename T, class Alloc>");
        }
        std::string head = "class " + name;
        // Of eight equal outcomes, three give one public base, one a private base, one two public
        // bases, and the remaining three leave the class without a base.
        switch (rnd.below(8)) {
        case 0:
        case 1:
        case 2:
            head += " : public " + className();
            break;
        case 3:
            head += " : private " + className();
            break;
        case 4:
            head += " : public " + className() + ", public " + className();
            break;
        default:
            break;
        }
        line(head + " {");
        line("public:");
        ++indent;
        line(name + "();");
        if (rnd.chance(50)) {
            line("virtual ~" + name + "();");
        }
        for (std::size_t i = 0, n = 2 + rnd.below(8); i < n; ++i) {
            member();
        }
        --indent;
        line(rnd.chance(70) ? "private:" : "protected:");
        ++indent;
        for (std::size_t i = 0, n = 1 + rnd.below(5); i < n; ++i) {
            member();
        }
        --indent;
        line("};");
        line("");
    }

    void forwardDeclarations() {
        for (std::size_t i = 0, n = 1 + rnd.below(3); i < n; ++i) {
            line((rnd.chance(85) ? "class " : "struct ") + className() + ";");
        }
        line("");
    }

    void enumeration() {
        line((rnd.chance(50) ? "enum class " : "enum ") + className() + " {");
        ++indent;
        for (std::size_t i = 0, n = 2 + rnd.below(6); i < n; ++i) {
            line(capitalised(pick(rnd, nouns)) + capitalised(pick(rnd, verbs)) + ",");
        }
        --indent;
        line("};");
        line("");
    }

    void constants() {
        for (std::size_t i = 0, n = 1 + rnd.below(4); i < n; ++i) {
            if (rnd.chance(50)) {
                line("#define " + capitalised(pick(rnd, nouns)) + "_LIMIT " +
                     std::to_string(rnd.below(4096)));
            } else {
                line("static const char* const " + variableName() + "Name = \"" +
                     std::string(pick(rnd, nouns)) + "." + std::string(pick(rnd, nouns)) + "\";");
            }
        }
        line("");
    }

    void item() {
        // Out of 40: 4 for a class, 28 for a function, 1 for forward declarations, 2 for an
        // enumeration and 5 for constants. Function bodies thus dominate and class definitions are
        // about one item in ten.
        std::size_t kind = rnd.below(40);
        if (kind < 4) {
            classDefinition();
        } else if (kind < 32) {
            function(rnd.chance(70) ? className() : std::string());
        } else if (kind < 33) {
            forwardDeclarations();
        } else if (kind < 35) {
            enumeration();
        } else {
            constants();
        }
    }
};

} // namespace

std::string sourceText(std::uint64_t fileNumber, fileShape shape) {
    std::string out;
    // The loop below stops only after a whole item has passed the target, so the text usually runs
    // over; the extra room makes a reallocation for that last item less likely.
    out.reserve(shape.size + 4096);
    sequence rnd{fileNumber * 0x100000001B3ULL + 0x5EED};
    writer w{out, rnd, shape.crlf};
    w.fileHeader(fileNumber);
    // The size is compared in bytes, carriage returns included, so a CRLF file may reach it with
    // fewer items than an LF file of the same number. Even a size of 0 gets the header.
    while (out.size() < shape.size) {
        w.item();
    }
    return out;
}

fileShape largeFileShape(std::uint64_t fileNumber) {
    sequence rnd{fileNumber ^ 0x1A26EULL};
    // Mostly small files and a few long ones, about 25 KB on average.
    std::uint64_t u = rnd.below(1 << 20);
    // Squaring u favours small sizes: the middle value, 2^19, gives 1200 + 73000 / 4 = 19450, and
    // the largest stays below 74200. The product is under 73000 * 2^40, which fits in 64 bits;
    // multiplying before dividing keeps the fraction from becoming 0.
    auto size = static_cast<std::size_t>(1200 + 73000 * u * u / (1ULL << 40));
    return {size, rnd.chance(12)};
}

fileShape smallFileShape(std::uint64_t fileNumber) {
    sequence rnd{fileNumber ^ 0x5A11ULL};
    // Sizes run from 250 to 749 bytes. The braces fix the order of the two draws, size first, then
    // line ending.
    return {250 + rnd.below(500), rnd.chance(12)};
}

// Numbers files from 0, as the corpus writer does, so a large sample matches the first files of
// the large tree. It stops after the file that reaches the total, which may therefore be exceeded;
// a total of 0 gives no files.
std::vector<std::string> sample(sampleKind kind, std::size_t totalBytes) {
    std::vector<std::string> files;
    std::size_t bytes = 0;
    for (std::uint64_t n = 0; bytes < totalBytes; ++n) {
        fileShape shape = kind == sampleKind::small ? smallFileShape(n) : largeFileShape(n);
        // The crlf kind keeps the large sizes and forces the line ending; the other kinds keep the
        // 12% drawn with the shape.
        shape.crlf = shape.crlf || kind == sampleKind::crlf;
        files.push_back(sourceText(n, shape));
        bytes += files.back().size();
    }
    return files;
}
