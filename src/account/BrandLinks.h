#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "account/BuildSettings.h"
#include "base/Url.h"

namespace nocturo {

// The brand web hosts and the one validator of links on them (invites, referrals, phone sign-in).
struct BrandLinks {
    // The service's web host and the sibling brand's, each also with "www." in front.
    static std::array<std::string, 4> hosts(const BuildSettings& settings = BuildSettings::current());

    // `text` as an https link on a brand host with no user, password, port, query or fragment, and
    // with exactly `path` when one is given.
    static std::optional<base::Url> url(std::string_view text,
        std::optional<std::string_view> path = std::nullopt,
        const BuildSettings& settings = BuildSettings::current());
};

} // namespace nocturo
