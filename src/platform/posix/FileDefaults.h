#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/Defaults.h"

namespace nocturo::platform {

// Defaults persisted as one JSON object in a private file. Every write replaces the file atomically
// (a temporary file in the same folder, flushed, then renamed over it) with mode 0600. Changes made
// by another instance are picked up on the next read or write. A file that cannot be read is renamed
// aside (never deleted) and the store starts empty.
class FileDefaults final : public Defaults {
public:
    explicit FileDefaults(std::filesystem::path file, async::NotificationCenter* center = nullptr);

    // $XDG_CONFIG_HOME/nocturo/defaults.json, or ~/.config/nocturo/defaults.json.
    static std::filesystem::path defaultPath();

    // The values of a file's text; nothing when it is not a JSON object (nested no deeper than any JSON
    // we read). Entries of any other type than the four values are skipped.
    static std::optional<std::map<std::string, Value>> decode(std::string_view text);
    // The file's text for `values`.
    static std::string encode(const std::map<std::string, Value>& values);

    const std::filesystem::path& file() const { return file_; }
    // Where an unreadable file was put aside when this instance opened it, if it was.
    const std::optional<std::filesystem::path>& setAside() const { return setAside_; }

protected:
    std::optional<Value> stored(const std::string& key) const override;
    void store(const std::string& key, const std::optional<Value>& value) override;

private:
    struct Stamp {
        ino_t inode = 0;
        off_t size = -1;
        long long modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    void reloadIfChanged() const;
    void load() const;
    void write();
    void setAsideUnreadable() const;
    static std::optional<Stamp> stampOf(const std::filesystem::path& file);

    std::filesystem::path file_;
    mutable std::map<std::string, Value> values_;
    mutable std::optional<Stamp> stamp_;
    mutable std::optional<std::filesystem::path> setAside_;
    mutable bool persisting_ = true;
};

} // namespace nocturo::platform
