/*
 * Keeps a string-keyed map of bool, integer, floating and string values in a JSON file, reading it
 * at construction and rewriting the whole file after every change. Before each read or write, the
 * file's inode, size and modification time are compared with the stamp saved after the last load
 * or write. A difference reloads the map, so another writer's changes are merged rather than
 * overwritten. A file that exists but cannot be read or parsed is renamed aside; if that rename
 * fails, persisting is switched off and the instance keeps its values only in memory.
 */
#include "platform/posix/FileDefaults.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/Json.h"

namespace nocturo::platform {

namespace {

// Reads the file to its end into out and retries reads that a signal interrupted. On failure it
// returns false with errno in error, which lets load tell a missing file (ENOENT) from an
// unreadable one.
bool readWhole(const std::filesystem::path& file, std::string& out, int& error)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    out.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// Maps one JSON value to a Value. Null, arrays and objects give nothing. An unsigned number above
// the int64 maximum, such as 9223372036854775808, also gives nothing instead of wrapping negative,
// so decode drops that entry.
std::optional<Defaults::Value> fromJson(const base::Json& json)
{
    switch (json.type()) {
    case base::Json::value_t::boolean:
        return Defaults::Value(json.get<bool>());
    case base::Json::value_t::number_integer:
        return Defaults::Value(json.get<std::int64_t>());
    case base::Json::value_t::number_unsigned: {
        const auto whole = json.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return Defaults::Value(static_cast<std::int64_t>(whole));
    }
    case base::Json::value_t::number_float:
        return Defaults::Value(json.get<double>());
    case base::Json::value_t::string:
        return Defaults::Value(json.get<std::string>());
    default:
        return std::nullopt;
    }
}

} // namespace

FileDefaults::FileDefaults(std::filesystem::path file, async::NotificationCenter* center)
    : Defaults(center)
    , file_(std::move(file))
{
    load();
}

std::filesystem::path FileDefaults::defaultPath()
{
    std::filesystem::path config;
    // Only an absolute XDG_CONFIG_HOME is used; a relative one falls through to HOME, and with
    // HOME unset or empty the file goes under /tmp.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        config = std::filesystem::path(home) / ".config";
    } else {
        config = std::filesystem::path("/tmp");
    }
    return config / "nocturo" / "defaults.json";
}

std::optional<Defaults::Value> FileDefaults::stored(const std::string& key) const
{
    reloadIfChanged();
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void FileDefaults::store(const std::string& key, const std::optional<Value>& value)
{
    // Reloading first applies this one change on top of what another instance last wrote, instead
    // of writing back a stale map.
    reloadIfChanged();
    if (value) {
        values_.insert_or_assign(key, *value);
    } else {
        values_.erase(key);
    }
    write();
}

std::optional<FileDefaults::Stamp> FileDefaults::stampOf(const std::filesystem::path& file)
{
    struct stat info { };
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Modification time as whole nanoseconds, e.g. 12 s and 5 ns give 12000000005, so a rewrite
    // within the same second still changes the stamp.
    return Stamp { info.st_ino, info.st_size, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec };
}

void FileDefaults::reloadIfChanged() const
{
    if (!persisting_) {
        return;
    }
    // A file that is still missing gives no stamp, which equals the empty stamp load leaves, so an
    // absent file is not reloaded on every call.
    if (stampOf(file_) != stamp_) {
        load();
    }
}

void FileDefaults::load() const
{
    values_.clear();
    stamp_.reset();
    std::string text;
    int error = 0;
    if (!readWhole(file_, text, error)) {
        // A missing file is an empty store, not an error, and nothing is renamed.
        if (error != ENOENT) {
            setAsideUnreadable();
        }
        return;
    }
    auto values = decode(text);
    if (!values) {
        setAsideUnreadable();
        return;
    }
    values_ = std::move(*values);
    // Taken after reading, so any later write that changes the file, from here or elsewhere, makes
    // the next reloadIfChanged reload.
    stamp_ = stampOf(file_);
}

std::optional<std::map<std::string, Defaults::Value>> FileDefaults::decode(std::string_view text)
{
    base::Json json;
    try {
        json = base::parseJson(text);
    } catch (const base::JsonError&) {
        return std::nullopt;
    }
    if (!json.is_object()) {
        return std::nullopt;
    }
    std::map<std::string, Value> values;
    for (const auto& [key, item] : json.items()) {
        if (auto value = fromJson(item)) {
            values.insert_or_assign(key, std::move(*value));
        }
    }
    return values;
}

std::string FileDefaults::encode(const std::map<std::string, Value>& values)
{
    nlohmann::json json = nlohmann::json::object();
    for (const auto& entry : values) {
        std::visit([&json, &entry](const auto& item) { json[entry.first] = item; }, entry.second);
    }
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void FileDefaults::setAsideUnreadable() const
{
    // Kept for the user to recover; a name that is taken is never overwritten.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto aside = file_;
        aside += attempt == 0 ? ".unreadable" : ".unreadable." + std::to_string(attempt);
        struct stat info { };
        // A name is tried only when lstat reports that it does not exist. Any other outcome,
        // including a dangling link, moves on to the next suffix (.unreadable, .unreadable.1, up
        // to .unreadable.999).
        if (::lstat(aside.c_str(), &info) == 0 || errno != ENOENT) {
            continue;
        }
        if (::rename(file_.c_str(), aside.c_str()) == 0) {
            setAside_ = aside;
            return;
        }
        break;
    }
    // It could not be moved: keep to memory rather than replace it.
    persisting_ = false;
}

void FileDefaults::write()
{
    if (!persisting_) {
        return;
    }
    const auto folder = file_.parent_path();
    std::error_code ignored;
    // Errors are ignored here; if the folder still does not exist, mkostemp fails and the write is
    // dropped.
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);

    const std::string text = encode(values_);

    ignoreFileSizeSignal();
    // The temporary file sits in the same folder, so the rename below replaces the target in one
    // step on the same file system.
    std::string pattern = (folder / ("." + file_.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // Any failure removes the temporary file and leaves the previous file and stamp as they were.
    if (::close(fd) != 0 || !ok || ::rename(pattern.c_str(), file_.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return;
    }
    // Recording the stamp of the file just written keeps the next call from reloading it.
    stamp_ = stampOf(file_);
}

} // namespace nocturo::platform
