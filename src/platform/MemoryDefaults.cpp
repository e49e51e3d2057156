/*
 * Keeps persisted defaults in a map, where store writes or overwrites a key's value and an absent
 * value erases the key, so that stored then answers nothing for it.
 */
#include "platform/MemoryDefaults.h"

namespace nocturo::platform {

std::optional<Defaults::Value> MemoryDefaults::stored(const std::string& key) const
{
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void MemoryDefaults::store(const std::string& key, const std::optional<Value>& value)
{
    if (value) {
        values_.insert_or_assign(key, *value);
    } else {
        values_.erase(key);
    }
}

} // namespace nocturo::platform
