#pragma once

#include <array>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace nocturo {

// Merges a tool's setup record (ToolTemplates) into that tool's own settings without disturbing the
// user's settings: the user's keys and values stay (written back with keys sorted), only this system's
// earlier entries (recognised by the service's address or the marker comment) are replaced, a backup is made
// once before the first change, and every write goes through PrivateFile.
struct ToolSetup {
    using Path = std::filesystem::path;
    using Json = base::Json;

    class Problem : public std::exception {
    public:
        enum Kind {
            otherTelemetry, // the tool already sends its usage to another service
            unreadable, // a settings file can't be read or parsed, or isn't the user's plain file
            otherHooks, // a Cline hook of the user's own is in the way
            badSetup, // the record, key or client isn't one this system builds
        };
        explicit Problem(Kind kind)
            : kind_(kind)
        {
        }
        Kind kind() const { return kind_; }
        const char* what() const noexcept override;
        bool operator==(const Problem& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    // In the order the popover lists them.
    static constexpr std::array<std::string_view, 5> clients { "claude", "codex", "antigravity", "cursor",
        "cline" };
    static constexpr std::string_view backupExtension = "before-duskward";
    static constexpr std::size_t maxFileSize = 1048576;

    // Whether the tool has left its folder in the home folder (this platform keeps no applications folder).
    static bool installed(std::string_view client, const Path& home);
    static std::optional<Path> file(std::string_view client, const Path& home);
    // True when anything was written, false when the settings already held exactly this content.
    static bool update(const Json& record, std::string_view client, const Path& home);
    // The popover's sentence for a failure of `client`.
    static std::string message(std::exception_ptr error, std::string_view client);

    // --- Reading and recognising ---------------------------------------------------------------------

    // A missing file is the empty text; anything else that can't be read is `unreadable`.
    static std::string readText(const Path& file);
    // The file's JSON object; empty or blank text is the empty object.
    static Json readObject(const Path& file);
    static bool mentionsOurDomain(std::string_view text);
    static bool mentionsOurService(const Json& value);
    // Deep equality of JSON values: object key order doesn't matter, numbers compare by value.
    static bool sameJson(const Json& a, const Json& b);

    // --- Merging -------------------------------------------------------------------------------------

    // What a merge sets in the settings file: its members with their new values; every other member of
    // the file stays as it was.
    static Json claudeChanges(const Json& current, const Json& settings);
    static Json antigravityChanges(const Json& current, const Json& hooks);
    static Json cursorChanges(const Json& current, const Json& hooks);
    // The settings file with a merge's changes set.
    static Json applied(Json current, Json changes);
    // Places our "[otel]" table by line rules, each line read as TomlLine does; never a whole parse.
    // Throws otherTelemetry, or unreadable for a text that ends inside an unclosed value.
    static std::string mergeCodex(std::string_view current, std::string_view toml);
    // Writes the Cline scripts (name to text) into `folder`; true when at least one was written.
    static bool writeCline(const std::map<std::string, std::string>& entries, const Path& folder);

    // --- Writing -------------------------------------------------------------------------------------

    // Pretty JSON with a final line feed, keys in the object's order; backup when due, then the file.
    static void write(const Json& object, const Path& file);
    // Two-space indented JSON text with " : " between key and value and "/" not escaped.
    static std::string prettyJson(const Json& value);
    // The file's path with ".before-duskward" added.
    static Path backupPath(const Path& file);
    // Copies the settings file to its backup when it exists and no backup does. A backup that is due
    // but can't be made whole and flushed to disk throws, so the settings file is never rewritten
    // without it; an existing backup only loses group and other permissions.
    static void backUpOnce(const Path& file);

    ToolSetup() = delete;
};

} // namespace nocturo
