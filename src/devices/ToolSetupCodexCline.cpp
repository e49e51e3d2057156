// The two tools that aren't configured by JSON: Codex's TOML file, merged by line rules, and Cline's
// folder of hook scripts.
#include <sys/stat.h>

#include <vector>

#include "base/Text.h"
#include "devices/PrivateFile.h"
#include "devices/TomlLines.h"
#include "devices/ToolSetup.h"

namespace nocturo {

namespace {

using Problem = ToolSetup::Problem;

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
        lines.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool validScriptName(std::string_view name)
{
    if (name.empty() || name.size() > 32) {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ToolSetup::mergeCodex(std::string_view current, std::string_view toml)
{
    // A byte-order mark (or several) would hide a header on the first line, and not every TOML reader
    // takes one: the merged file goes without.
    while (current.starts_with("\xEF\xBB\xBF")) {
        current.remove_prefix(3);
    }
    std::vector<std::string> lines = splitLines(current);
    // Lines are judged by what TOML reads in them, so every spelling of a header counts ("[ otel ]",
    // "[[otel]]", "[\"otel\".x]") and a look-alike inside a multi-line string or array does not.
    bool unclosed = false;
    const std::vector<TomlLine> kinds = TomlLine::classify(lines, unclosed);
    // A value left open runs to the end of the file: a table added after it would land inside it.
    if (unclosed) {
        throw Problem(Problem::unreadable);
    }
    auto otelHeader
        = [&](std::size_t i) { return kinds[i].kind == TomlLine::header && kinds[i].firstKey == "otel"; };
    std::optional<std::size_t> start;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // OpenTelemetry set through dotted keys or an inline table, anywhere in the file.
        if (kinds[i].kind == TomlLine::key && kinds[i].firstKey == "otel") {
            throw Problem(Problem::otherTelemetry);
        }
        if (!start && otelHeader(i)) {
            start = i;
        }
    }

    if (!start) {
        std::string text(current);
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        if (!text.empty()) {
            text += "\n\n";
        }
        return text + std::string(toml) + "\n";
    }

    std::size_t end = *start + 1;
    while (end < lines.size() && !(kinds[end].kind == TomlLine::header && !otelHeader(end))) {
        ++end;
    }
    if (!mentionsOurDomain(joinLines(lines, *start, end))) {
        throw Problem(Problem::otherTelemetry);
    }
    for (std::size_t i = end; i < lines.size(); ++i) {
        if (otelHeader(i)) {
            throw Problem(Problem::otherTelemetry);
        }
    }
    std::vector<std::string> merged(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(*start));
    for (std::string& line : splitLines(toml)) {
        merged.push_back(std::move(line));
    }
    merged.emplace_back();
    merged.insert(merged.end(), lines.begin() + static_cast<std::ptrdiff_t>(end), lines.end());
    return joinLines(merged, 0, merged.size());
}

bool ToolSetup::writeCline(const std::map<std::string, std::string>& entries, const Path& folder)
{
    if (!entries.contains("duskward")) {
        throw Problem(Problem::badSetup);
    }
    for (const auto& [name, text] : entries) {
        if (!validScriptName(name) || !startsWith(text, "#!/bin/sh\n") || !mentionsOurDomain(text)) {
            throw Problem(Problem::badSetup);
        }
    }
    // Everything is checked before the first write, so a refusal leaves every script as it was.
    // std::map orders the names by character code: the event scripts come before the dispatcher.
    std::vector<const std::pair<const std::string, std::string>*> due;
    for (const auto& entry : entries) {
        const Path file = folder / entry.first;
        struct ::stat status { };
        const bool existed = ::stat(file.c_str(), &status) == 0;
        std::string current;
        if (existed) {
            current = readText(file);
            if (!mentionsOurDomain(current)) {
                throw Problem(Problem::otherHooks);
            }
        }
        struct ::stat item { };
        const bool modeKnown = ::lstat(file.c_str(), &item) == 0;
        const bool inPlace
            = existed && current == entry.second && modeKnown && (item.st_mode & 07777) == 0700;
        if (!inPlace) {
            due.push_back(&entry);
        }
    }
    for (const auto* entry : due) {
        PrivateFile::write(entry->second, folder / entry->first, true);
    }
    return !due.empty();
}

} // namespace nocturo
