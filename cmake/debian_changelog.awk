# Turns CHANGELOG.md into a Debian changelog: one entry per "## VERSION (YYYY-MM-DD)" heading,
# each paragraph or list item of it one item, wrapped to 80 columns.
#   awk -v package=NAME -v maintainer='NAME <ADDRESS>' -f debian_changelog.awk CHANGELOG.md

function fail(message) {
    print "debian_changelog: " message > "/dev/stderr"
    failed = 1
    exit 1
}

function flush_item(    n, words, i, line, width) {
    if (item == "") {
        return
    }
    gsub(/`/, "", item)
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 80 && line != "  *" && line != "   ") {
            print line
            line = "   "
        }
        line = line " " words[i]
    }
    print line
    item = ""
}

function flush_entry() {
    flush_item()
    if (version != "") {
        print ""
        print " -- " maintainer "  " date
    }
}

function rfc2822(day,    command, result) {
    command = "date -u -R -d '" day " 00:00:00'"
    if ((command | getline result) <= 0) {
        fail("cannot read the date " day)
    }
    close(command)
    return result
}

/^## / {
    if (version != "") {
        flush_entry()
        print ""
    }
    if ($0 !~ /^## [0-9A-Za-z.+~-]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/) {
        fail("a heading is not \"## VERSION (YYYY-MM-DD)\": " $0)
    }
    version = $2
    date = rfc2822(substr($3, 2, 10))
    print package " (" version ") unstable; urgency=medium"
    print ""
    next
}

version == "" {
    next
}

/^[ \t]*$/ {
    flush_item()
    next
}

/^- / {
    flush_item()
    item = substr($0, 3)
    next
}

{
    sub(/^[ \t]+/, "")
    item = item == "" ? $0 : item " " $0
}

END {
    if (failed) {
        exit 1
    }
    if (version == "") {
        fail("no \"## VERSION (YYYY-MM-DD)\" heading")
    }
    flush_entry()
}
