#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace nocturo::async {
class NotificationCenter;
}

namespace nocturo::platform {

// The user defaults: a small typed key-value store that persists between runs. Registered defaults
// answer reads for absent keys and are never persisted. Every write (set or remove, even of an equal
// value) posts Defaults::didChangeNotification, with the key as its object, on the notification center.
class Defaults {
public:
    using Value = std::variant<bool, std::int64_t, double, std::string>;

    // The name of the change notification.
    static constexpr const char* didChangeNotification = "DefaultsDidChange";

    explicit Defaults(async::NotificationCenter* center = nullptr);
    virtual ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // The stored value, else the registered one, else nothing.
    std::optional<Value> value(const std::string& key) const;
    // true/false; a number is true when non-zero; anything else (or absent) is false.
    bool boolean(const std::string& key) const;
    // An integer, a double with its fraction dropped (when in range), else 0.
    std::int64_t integer(const std::string& key) const;
    // A double or an integer, else 0.
    double number(const std::string& key) const;
    // The text stored under key, else nothing.
    std::optional<std::string> string(const std::string& key) const;

    void setBoolean(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setNumber(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void set(const std::string& key, const Value& value);
    // Removes the stored value (a registered default shows through again).
    void remove(const std::string& key);

    // Adds defaults that answer reads of absent keys; kept in memory only.
    void registerDefaults(const std::map<std::string, Value>& defaults);

protected:
    // The store behind the typed front: read a persisted value, write one (nullopt removes it).
    virtual std::optional<Value> stored(const std::string& key) const = 0;
    virtual void store(const std::string& key, const std::optional<Value>& value) = 0;

private:
    void changed(const std::string& key);

    async::NotificationCenter* center_;
    std::map<std::string, Value> registered_;
};

} // namespace nocturo::platform
