#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nocturo {

namespace base {
class JsonObject;
}

// The account's access and waitlist standing (GET and POST "v1/access").
struct AccessStanding {
    struct Waitlist {
        std::optional<std::int64_t> position; // counted from 1
        std::int64_t waiting = 0;
        std::optional<std::string> joinedAt;
        bool referred = false;

        static Waitlist fromJson(const base::JsonObject& object);
        bool operator==(const Waitlist&) const = default;
    };

    bool member = false;
    std::string shareUrl; // checked by ReferralLink where it is used
    std::int64_t referrals = 0;
    std::optional<Waitlist> waitlist; // always present for a non-member
    std::optional<bool> joined;

    // Reads and checks a reply body; a refused standing throws AccountError::unsupported.
    static AccessStanding decode(std::string_view body);
    static AccessStanding fromJson(const base::JsonObject& object);
    bool operator==(const AccessStanding&) const = default;
};

} // namespace nocturo
