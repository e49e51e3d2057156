#pragma once

#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/DeviceKey.h"

namespace nocturo {

// One coding tool on this computer whose settings file holds a device key. The key itself is never
// kept: only the device prefix of the first key in the file.
struct LocalTool {
    std::string client;
    std::filesystem::path file;
    std::string prefix;

    const std::string& id() const { return client; }
    bool operator==(const LocalTool&) const = default;
};

// Where each tool keeps its settings, how device keys look, and finding and swapping them in files.
struct LocalTools {
    using Path = std::filesystem::path;

    struct Location {
        std::string_view client;
        std::string_view path; // relative to the home folder
    };

    class SwapError : public std::exception {
    public:
        enum Kind {
            changed, // the file no longer holds a key with the tool's prefix, or can't be read
            badKey, // the replacement isn't one whole device key
        };
        explicit SwapError(Kind kind)
            : kind_(kind)
        {
        }
        Kind kind() const { return kind_; }
        const char* what() const noexcept override;

    private:
        Kind kind_;
    };

    // In scanning order.
    static constexpr std::array<Location, 5> locations { {
        { "claude", ".claude/settings.json" },
        { "codex", ".codex/config.toml" },
        { "antigravity", ".gemini/config/hooks.json" },
        { "cursor", ".cursor/hooks.json" },
        { "cline", "Documents/Cline/Hooks/duskward" },
    } };

    static constexpr std::size_t maxFileSize = 1048576;

    static const DeviceKey& keyPattern() { return DeviceKey::build(); }

    // The tools whose file holds a key, at most one per location, in table order. Never fails.
    static std::vector<LocalTool> scan(const Path& home);
    // The text of a regular file of at most maxFileSize bytes of UTF-8; nothing otherwise.
    static std::optional<std::string> read(const Path& file);
    // Swaps the tool's key for `key` everywhere in its file; the file keeps its owner-execute bit.
    static void replaceKey(const LocalTool& tool, const std::string& key);
    // The device label sent when a key is minted: 1 to 40 safe characters of `name` (by default this
    // computer's name), else "Computer".
    static std::string label(std::optional<std::string> name = computerName());
    // This computer's name: the pretty host name of /etc/machine-info when one is set, else the host name.
    static std::optional<std::string> computerName();
    // The same rule over a given machine-info file and host name.
    static std::optional<std::string> computerName(
        const Path& machineInfo, std::optional<std::string> hostName);
    // PRETTY_HOSTNAME of a machine-info file's text, unquoted; nothing when unset.
    static std::optional<std::string> prettyHostName(std::string_view machineInfo);

    LocalTools() = delete;
};

} // namespace nocturo
