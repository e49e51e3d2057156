#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"

namespace nocturo {

namespace base {
class JsonObject;
}

// One connected device of the account as the service lists it.
struct HostedDevice {
    std::string id;
    std::string client;
    std::string label;
    std::optional<std::string> prefix;
    std::optional<std::string> createdAt;
    std::optional<std::string> lastSeenAt;

    // Reads and checks the GET "v1/devices" body; one bad device refuses the list
    // (AccountError::unsupported).
    static std::vector<HostedDevice> decodeList(std::string_view body);
    static HostedDevice fromJson(const base::JsonObject& object);

    // A service timestamp (internet date-time, optional fraction, at most 40 characters), to the whole
    // second before any fraction; nothing when absent or unreadable.
    static std::optional<base::WallTime> date(std::optional<std::string_view> text);

    bool operator==(const HostedDevice&) const = default;
};

} // namespace nocturo
