#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/HostedDevice.h"
#include "async/Published.h"
#include "async/Task.h"

namespace nocturo {

class Account;

// One coding tool found on this computer.
struct LocalTool {
    std::string client;
};

// The connected coding tools of the account. For now it keeps the account's device list in step with
// the service; connecting tools and their settings files come with the tool connection.
class DevicesModel : public async::Observable {
public:
    using Scan = std::function<std::vector<LocalTool>()>;

    // The least wait between two refreshes that are not forced.
    static constexpr double refreshInterval = 300;

    // Fetches nothing at creation. The default scan finds no tools yet.
    explicit DevicesModel(Account& account, Scan scan = {});

    async::Published<std::vector<HostedDevice>> devices { *this };
    async::Published<std::vector<LocalTool>> local { *this };
    async::Published<bool> loaded { *this, false };
    async::Published<bool> busy { *this, false };
    async::Published<std::optional<std::string>> problem { *this };

    // Forgets everything the account's session told it.
    void reset();
    // Signed out: resets. Unless forced, does nothing within refreshInterval of the last start.
    // Applies the list only when the account's generation did not change meanwhile; never throws.
    async::Task<void> refresh(bool force);

    std::optional<double> lastRefresh() const { return lastRefresh_; }

private:
    Account& account_;
    Scan scan_;
    std::optional<double> lastRefresh_; // continuous clock
};

} // namespace nocturo
