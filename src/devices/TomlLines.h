#pragma once

#include <string>
#include <vector>

namespace nocturo {

// Which lines of a TOML text start a table header or a key, and under which first key. Enough of the
// grammar to tell "[ otel ]", "[[otel]]", "['otel'.x]" or "\"otel\".x = 1" from a look-alike inside a
// multi-line string or array, so the Codex merge can keep its line rules on any spelling a user writes.
struct TomlLine {
    enum Kind {
        other, // blank, a comment, or a line inside a value that began on an earlier line
        header, // "[table]" or "[[array of tables]]"
        key, // "key = value"
    };
    Kind kind = other;
    // The first segment of the header's or the key's dotted name, its quotes and escapes undone.
    std::string firstKey;

    // One entry per line (lines split at line feeds). `unclosed` tells whether the text ends inside a value
    // (a multi-line string, an array or an inline table still open), which makes it no TOML at all.
    static std::vector<TomlLine> classify(const std::vector<std::string>& lines, bool& unclosed);
};

} // namespace nocturo
