#pragma once

#include <optional>
#include <string>

#include "account/BuildSettings.h"

namespace nocturo {

namespace base {
class JsonObject;
}

// One invite of the account as the service lists it.
struct HostedInvite {
    std::string id;
    std::string code;
    std::string url;
    std::optional<std::string> label;
    std::optional<std::string> createdAt;
    std::optional<std::string> expiresAt;
    bool joined = false;
    bool active = false;

    // UUID id, a code already in its one form, a brand link "/i/" + code, and a label of 1 to 40.
    bool valid(const BuildSettings& settings = BuildSettings::current()) const;

    static HostedInvite fromJson(const base::JsonObject& object);
    bool operator==(const HostedInvite&) const = default;
};

} // namespace nocturo
