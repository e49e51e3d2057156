#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nocturo {

namespace base {
class JsonObject;
}

// The web endpoint's answer to GET "/api/account/config": the authentication backend, if any.
struct AccountConfig {
    bool configured = false;
    std::optional<std::string> url;
    std::optional<std::string> publishableKey;

    // Nothing when the body does not decode (the caller reports that as unavailable).
    static std::optional<AccountConfig> decode(std::string_view body);
    static AccountConfig fromJson(const base::JsonObject& object);

    // Configured, with an https backend URL that has a host, and a non-empty key.
    bool usable() const;
};

} // namespace nocturo
