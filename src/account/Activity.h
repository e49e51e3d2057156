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

struct HostedStatus;

// The day's token use and where it was measured.
struct TokenSummary {
    struct Source {
        bool enabled = false;
        std::optional<double> checked; // only its presence matters here
        std::string status;
        std::int64_t warnings = 0;

        static Source fromJson(const base::JsonObject& object);
    };

    bool enabled = false;
    double total = 0;
    std::vector<Source> sources;

    // Whether the total was really measured: some enabled source was checked and is not "unavailable".
    bool observed() const;

    static TokenSummary fromJson(const base::JsonObject& object);
};

// The day record shown everywhere: from the loopback endpoint, or built from the synced day.
struct Activity {
    // One coding tool that reported today.
    struct Reporter {
        std::string client;
        bool active = false;

        static Reporter fromJson(const base::JsonObject& object);
    };

    double minutes = 0;
    std::int64_t limit = 0;
    StageName stage; // as sent: a name this build does not know is kept
    std::vector<Reporter> clients;
    bool enabled = false;
    std::optional<TokenSummary> tokens;

    // The loopback endpoint's body; nothing when it is not a whole, well-typed record.
    static std::optional<Activity> decode(std::string_view body);
    static Activity fromJson(const base::JsonObject& object);

    // The record of a status that HostedStatus::decode accepted.
    static Activity fromHosted(const HostedStatus& hosted);
};

} // namespace nocturo
