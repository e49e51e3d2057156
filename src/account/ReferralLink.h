#pragma once

#include <optional>
#include <string_view>

#include "account/BuildSettings.h"
#include "base/Url.h"

namespace nocturo {

// The accepted form of a referral share link: a brand link whose path is "/r/" and 8 of [a-z2-9].
struct ReferralLink {
    static std::optional<base::Url> url(
        std::optional<std::string_view> text, const BuildSettings& settings = BuildSettings::current());
};

} // namespace nocturo
