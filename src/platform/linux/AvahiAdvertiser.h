#pragma once

#include "platform/Advertiser.h"

namespace nocturo::platform {

// DNS-SD over the Avahi daemon on the system bus. Each registration runs its own Avahi poll thread;
// with no daemon it waits for one to appear instead of failing. Without a system bus it is unavailable.
class AvahiAdvertiser final : public Advertiser {
public:
    bool available() const override;
    std::unique_ptr<Registration> advertise(const std::string& name, const std::string& type,
        std::uint16_t port, std::function<void(State)> onState) override;
};

} // namespace nocturo::platform
