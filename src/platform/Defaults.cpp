/*
 * Implements the typed front of the defaults over the subclass's persisted store. Every getter
 * goes through value(), which tries the persisted value and then the registered default, and then
 * converts between bool, integer and double with fixed fallbacks. A string is never converted to
 * or from a number. Every write or removal goes through store() and then changed(), which posts
 * the change notification only when a center was given at construction.
 */
#include "platform/Defaults.h"

#include <cmath>

#include "async/NotificationCenter.h"

namespace nocturo::platform {

Defaults::Defaults(async::NotificationCenter* center)
    : center_(center)
{
}

Defaults::~Defaults() = default;

std::optional<Defaults::Value> Defaults::value(const std::string& key) const
{
    if (auto found = stored(key)) {
        return found;
    }
    // Registered defaults are used only when the store has nothing, so a stored false hides a
    // registered true.
    if (auto it = registered_.find(key); it != registered_.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool Defaults::boolean(const std::string& key) const
{
    const auto found = value(key);
    if (!found) {
        return false;
    }
    if (const auto* flag = std::get_if<bool>(&*found)) {
        return *flag;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&*found)) {
        return *whole != 0;
    }
    if (const auto* real = std::get_if<double>(&*found)) {
        // NaN compares unequal to zero, so without this check it would read as true; here NaN
        // reads as false.
        return *real != 0 && !std::isnan(*real);
    }
    return false;
}

std::int64_t Defaults::integer(const std::string& key) const
{
    const auto found = value(key);
    if (!found) {
        return 0;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&*found)) {
        return *whole;
    }
    if (const auto* real = std::get_if<double>(&*found)) {
        // Converting NaN or an out-of-range double would be undefined.
        if (std::isfinite(*real) && *real > -9.2e18 && *real < 9.2e18) {
            // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2. The ±9.2e18 bounds
            // sit just inside the int64 range of about ±9.22e18.
            return static_cast<std::int64_t>(*real);
        }
        return 0;
    }
    if (const auto* flag = std::get_if<bool>(&*found)) {
        return *flag ? 1 : 0;
    }
    return 0;
}

double Defaults::number(const std::string& key) const
{
    const auto found = value(key);
    if (!found) {
        return 0;
    }
    if (const auto* real = std::get_if<double>(&*found)) {
        return *real;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&*found)) {
        return static_cast<double>(*whole);
    }
    if (const auto* flag = std::get_if<bool>(&*found)) {
        return *flag ? 1 : 0;
    }
    return 0;
}

std::optional<std::string> Defaults::string(const std::string& key) const
{
    const auto found = value(key);
    if (found) {
        if (const auto* text = std::get_if<std::string>(&*found)) {
            // Numbers are not turned into text, so a stored 5 reads as no string.
            return *text;
        }
    }
    return std::nullopt;
}

void Defaults::setBoolean(const std::string& key, bool value)
{
    set(key, Value(value));
}

void Defaults::setInteger(const std::string& key, std::int64_t value)
{
    set(key, Value(value));
}

void Defaults::setNumber(const std::string& key, double value)
{
    set(key, Value(value));
}

void Defaults::setString(const std::string& key, const std::string& value)
{
    set(key, Value(value));
}

void Defaults::set(const std::string& key, const Value& value)
{
    store(key, value);
    changed(key);
}

void Defaults::remove(const std::string& key)
{
    // The notification is posted even when nothing was stored under the key.
    store(key, std::nullopt);
    changed(key);
}

void Defaults::registerDefaults(const std::map<std::string, Value>& defaults)
{
    for (const auto& [key, value] : defaults) {
        // A later registration of the same key replaces the earlier one. Registering persists
        // nothing and posts no notification.
        registered_.insert_or_assign(key, value);
    }
}

void Defaults::changed(const std::string& key)
{
    if (center_ != nullptr) {
        center_->post(didChangeNotification, key);
    }
}

} // namespace nocturo::platform
