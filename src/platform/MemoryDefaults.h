#pragma once

#include <map>
#include <string>

#include "platform/Defaults.h"

namespace nocturo::platform {

// Defaults kept in memory only (tests).
class MemoryDefaults final : public Defaults {
public:
    using Defaults::Defaults;

    // What is persisted (registered defaults excluded).
    const std::map<std::string, Value>& persisted() const { return values_; }

protected:
    std::optional<Value> stored(const std::string& key) const override;
    void store(const std::string& key, const std::optional<Value>& value) override;

private:
    std::map<std::string, Value> values_;
};

} // namespace nocturo::platform
