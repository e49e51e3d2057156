#pragma once

#include <optional>
#include <string_view>

#include "account/BuildSettings.h"
#include "base/Clock.h"
#include "base/Url.h"

namespace nocturo {

// The phone sign-in code: its link (path "/p/" + code) and when it runs out on the local clock.
struct HandoffCode {
    base::Url url;
    base::WallTime deadline;

    // Reads and checks the POST "v1/handoff" body. The time left is measured on the service's clock
    // (its "Date" header, else the time of receipt) and capped at 300 s, so a desktop clock that is off
    // does not stretch or cut the code's life. Any fault throws AccountError::unsupported.
    static HandoffCode decode(std::string_view body, std::optional<std::string_view> serverDate,
        base::WallTime receivedAt, const BuildSettings& settings = BuildSettings::current());

    // An IMF-fixdate such as "Sun, 06 Nov 1994 08:49:37 GMT"; nothing for any other text.
    static std::optional<base::WallTime> httpDate(std::string_view text);

    bool operator==(const HandoffCode&) const = default;
};

} // namespace nocturo
