#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Stage.h"

namespace nocturo {

namespace base {
class JsonObject;
}

// The synced day as the service sends it for GET "v1/status", accepted only whole.
struct HostedStatus {
    // Tokens used by one client.
    struct Share {
        std::string client;
        double tokens = 0;

        static Share fromJson(const base::JsonObject& object);
        bool operator==(const Share&) const = default;
    };

    std::int64_t v = 0;
    std::string day;
    std::string timezone;
    StageName stage;
    double minutes = 0;
    double limit = 0;
    std::optional<std::int64_t> curfewMin;
    bool pastCurfew = false;
    double tokens = 0;
    double prompts = 0;
    double prs = 0;
    double commits = 0;
    std::vector<std::string> clients;
    std::optional<std::vector<Share>> breakdown;
    std::int64_t passMinutesLeft = 0;
    double updatedAt = 0;

    // Reads and checks a reply body; any fault anywhere throws AccountError::unsupported.
    static HostedStatus decode(std::string_view body);
    static HostedStatus fromJson(const base::JsonObject& object);

    bool operator==(const HostedStatus&) const = default;
};

} // namespace nocturo
