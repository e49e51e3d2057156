#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/DeviceKey.h"

namespace nocturo {

// The service's answer to a new device; `key` is a secret of the account.
struct MintedDevice {
    std::string id;
    std::string prefix;
    std::string key;

    // Nothing unless the body is an object with a UUID "id", a string "prefix" and a "key" that is one
    // whole device key containing "_" + prefix + "_".
    static std::optional<MintedDevice> decode(
        std::string_view body, const DeviceKey& pattern = DeviceKey::build());

    bool operator==(const MintedDevice&) const = default;
};

} // namespace nocturo
