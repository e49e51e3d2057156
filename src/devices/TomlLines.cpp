/*
 * Marks each line of a TOML text as a table header, a key assignment or neither, and records the
 * first segment of the header's or key's dotted name. classify walks the lines in order, carrying
 * one Open value from line to line, so a line that continues a multi-line string, array or inline
 * table is never taken for a header or key. Names go through keySegment, which undoes quotes and
 * escapes so that differently spelled forms of one name compare equal. Only as much grammar is
 * read as telling lines apart needs; values themselves are never checked.
 */
#include "devices/TomlLines.h"

#include <optional>
#include <string_view>

namespace nocturo {

namespace {

// Line feeds never reach here because lines are already split at them; the carriage return of a
// CRLF ending counts as space.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool isBare(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void skipSpaces(std::string_view line, std::size_t& at)
{
    while (at < line.size() && isSpace(line[at])) {
        ++at;
    }
}

// A "\u" or "\U" escape of `digits` hex digits at `at`; only the ASCII ones matter to a key comparison,
// so every other code point becomes one byte that no ASCII name holds.
char codePoint(std::string_view line, std::size_t at, std::size_t digits)
{
    unsigned long value = 0;
    for (std::size_t i = 0; i < digits && at + i < line.size(); ++i) {
        const char c = line[at + i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'             ? c - 'a' + 10
            : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                               : 0;
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    return value < 0x80 ? static_cast<char>(value) : '\x80';
}

// One segment of a dotted key (bare, "basic" or 'literal'), its escapes undone; `at` moves past it.
std::optional<std::string> keySegment(std::string_view line, std::size_t& at)
{
    if (at >= line.size()) {
        return std::nullopt;
    }
    std::string segment;
    if (line[at] == '"') {
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            // A backslash that is the line's last character is kept as an ordinary character; the
            // missing closing quote then fails the segment.
            if (line[at] != '\\' || at + 1 >= line.size()) {
                segment += line[at];
                continue;
            }
            // Any other escape, including \" and \\, adds the escaped character itself.
            const char escaped = line[++at];
            switch (escaped) {
            case 'b':
                segment += '\b';
                break;
            case 't':
                segment += '\t';
                break;
            case 'n':
                segment += '\n';
                break;
            case 'f':
                segment += '\f';
                break;
            case 'r':
                segment += '\r';
                break;
            case 'u':
                segment += codePoint(line, at + 1, 4);
                // Leaves at on the last hex digit; the loop's increment then steps past it.
                at += 4;
                break;
            case 'U':
                segment += codePoint(line, at + 1, 8);
                at += 8;
                break;
            default:
                segment += escaped;
            }
        }
    } else if (line[at] == '\'') {
        const std::size_t end = line.find('\'', at + 1);
        segment = line.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        // With no closing quote, end is npos and at lands past the line, which the check below
        // reports as unclosed.
        at = end;
    } else {
        const std::size_t start = at;
        while (at < line.size() && isBare(line[at])) {
            ++at;
        }
        // Anything but a quote or a bare character, such as an '=' right away, is no key.
        if (at == start) {
            return std::nullopt;
        }
        return std::string(line.substr(start, at - start));
    }
    if (at >= line.size()) {
        return std::nullopt; // unclosed quotes
    }
    // Steps past the closing quote of a quoted segment.
    ++at;
    return segment;
}

// The first segment of the dotted key at `at`; `at` moves past the whole key.
std::optional<std::string> dottedKey(std::string_view line, std::size_t& at)
{
    skipSpaces(line, at);
    auto first = keySegment(line, at);
    if (!first) {
        return std::nullopt;
    }
    for (;;) {
        skipSpaces(line, at);
        // Later segments are read only to move past them and to reject a dangling dot such as
        // "a."; their text is dropped. Example: "'otel' . x" gives "otel" with at after the x.
        if (at >= line.size() || line[at] != '.') {
            return first;
        }
        ++at;
        skipSpaces(line, at);
        if (!keySegment(line, at)) {
            return std::nullopt;
        }
    }
}

// What a value leaves open at the end of a line: a multi-line string, or arrays and inline tables.
struct Open {
    // text names the kind of multi-line string still open; depth counts brackets and braces still
    // open, without telling the two apart.
    enum class Text { none, basic, literal } text = Text::none;
    int depth = 0;

    bool any() const { return text != Text::none || depth > 0; }

    // Follows a value from `at` to the end of the line or a comment.
    void scan(std::string_view line, std::size_t at)
    {
        while (at < line.size()) {
            if (text != Text::none) {
                const bool basic = text == Text::basic;
                const std::string_view closing = basic ? R"(""")" : "'''";
                while (at < line.size()) {
                    // In a basic string a backslash and the character after it are skipped
                    // together, so an escaped quote can't close the string.
                    if (basic && line[at] == '\\') {
                        at += 2;
                    } else if (line.substr(at, 3) == closing) {
                        at += 3;
                        // Up to two quotes of the content may stand right before the closing three.
                        for (int extra = 0; extra < 2 && at < line.size() && line[at] == closing[0];
                             ++extra) {
                            ++at;
                        }
                        text = Text::none;
                        break;
                    } else {
                        ++at;
                    }
                }
                continue;
            }
            const char c = line[at];
            if (c == '#') {
                return;
            }
            if (c == '"' || c == '\'') {
                // Three quotes open a multi-line string that may end on a later line; a single
                // quote opens a one-line string that is skipped here up to its matching quote.
                if (line.substr(at, 3) == std::string(3, c)) {
                    text = c == '"' ? Text::basic : Text::literal;
                    at += 3;
                    continue;
                }
                for (++at; at < line.size() && line[at] != c; ++at) {
                    if (c == '"' && line[at] == '\\') {
                        ++at;
                    }
                }
                // Steps past the closing quote, or past the end of the line when there is none.
                ++at;
                continue;
            }
            if (c == '[' || c == '{') {
                ++depth;
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            ++at;
        }
    }
};

} // namespace

std::vector<TomlLine> TomlLine::classify(const std::vector<std::string>& lines, bool& unclosed)
{
    std::vector<TomlLine> classified;
    classified.reserve(lines.size());
    Open open;
    for (const std::string& text : lines) {
        const std::string_view line = text;
        TomlLine entry;
        // A line that continues an open value is 'other' whatever it holds, and is scanned from
        // its start.
        if (open.any()) {
            open.scan(line, 0);
            classified.push_back(entry);
            continue;
        }
        std::size_t at = 0;
        skipSpaces(line, at);
        if (at == line.size() || line[at] == '#') {
            classified.push_back(entry);
            continue;
        }
        if (line[at] == '[') {
            entry.kind = header;
            // "[[" opens an array of tables, so both brackets are skipped before the name.
            at += line.substr(at, 2) == "[[" ? 2 : 1;
            // A header whose name can't be read keeps an empty firstKey.
            entry.firstKey = dottedKey(line, at).value_or("");
        } else if (auto name = dottedKey(line, at)) {
            skipSpaces(line, at);
            // A name without '=' after it stays 'other', and the rest of its line is not scanned.
            if (at < line.size() && line[at] == '=') {
                entry.kind = key;
                entry.firstKey = std::move(*name);
                open.scan(line, at + 1);
            }
        }
        classified.push_back(std::move(entry));
    }
    // A string or bracket still open after the last line marks the text as not valid TOML.
    unclosed = open.any();
    return classified;
}

} // namespace nocturo
