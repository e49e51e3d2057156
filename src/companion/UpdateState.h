#pragma once

#include <functional>
#include <optional>
#include <string>

#include "async/Published.h"

namespace nocturo {

// What the popover shows of software updates: whether a check can start, and a version found in the
// background that the user has not attended to yet. Main thread only.
class UpdateState : public async::Observable {
public:
    // The popover's update actions are disabled while false.
    async::Published<bool> canCheck { *this, false };
    // Display version of an update found in the background and not yet attended to.
    async::Published<std::optional<std::string>> ready { *this, std::nullopt };
    // Asks the updater to check now; does nothing until the updater has started.
    std::function<void()> check = [] {};

    // The application's short version; empty when the build carries none.
    static const std::string& version();
};

} // namespace nocturo
