#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "account/BuildSettings.h"
#include "account/HostedInvite.h"

namespace nocturo {

// The account's invites and its allowance, for GET "v1/invites".
struct InviteList {
    std::int64_t allowance = 0;
    std::int64_t available = 0;
    std::vector<HostedInvite> invites;

    // Reads and checks a reply body; one invalid invite refuses the list (AccountError::unsupported).
    static InviteList decode(std::string_view body, const BuildSettings& settings = BuildSettings::current());
    static InviteList fromJson(const base::JsonObject& object);
    bool operator==(const InviteList&) const = default;
};

} // namespace nocturo
