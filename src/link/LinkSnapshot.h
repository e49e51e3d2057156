#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nocturo {

namespace base {
class JsonObject;
}

// The day summary sent to paired phones, one JSON line each. Its keys, types and limits are shared
// with the phone app, which checks them with the same rules.
struct LinkSnapshot {
    struct Reporter {
        std::string client;
        bool active = false;

        static Reporter fromJson(const base::JsonObject& object);
        bool operator==(const Reporter&) const = default;
    };

    // Kept apart from the record: the line a phone gets when there is no valid day to give.
    static constexpr std::string_view unavailableLine = "{\"v\":1,\"unavailable\":true}\n";
    // How far `capturedAt` may be from the validating clock, in milliseconds.
    static constexpr double maxAge = 35'000;

    std::int64_t v = 1;
    double capturedAt = 0; // milliseconds since 1970
    std::string day; // "yyyy-MM-dd", local
    std::string timezone;
    bool enabled = false;
    double minutes = 0;
    std::int64_t limit = 0;
    std::vector<Reporter> clients;
    std::optional<double> tokens; // only when really measured
    bool tokensPartial = false;

    // Throws LinkError::frame at the first rule the snapshot breaks; `now` in milliseconds since 1970.
    void validate(double now) const;

    // Compact JSON without a line feed; "tokens" left out when absent. Throws base::JsonError.
    std::string json() const;
    // Every key but "tokens" is required; "tokens" may be absent or null.
    static LinkSnapshot fromJson(const base::JsonObject& object);

    // What a phone is sent: the snapshot's line when there is one that is valid at `now` and encodes,
    // else the unavailable line.
    static std::string line(const std::optional<LinkSnapshot>& snapshot, double now);

    bool operator==(const LinkSnapshot&) const = default;
};

} // namespace nocturo
