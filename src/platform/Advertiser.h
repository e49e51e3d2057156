#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nocturo::platform {

// DNS-SD advertising of a service on the local network.
class Advertiser {
public:
    enum class State {
        waiting, // the discovery service is not reachable yet; advertising starts once it is
        established,
        failed, // refused, or the name is taken
    };

    // Advertised while it lives; destroying it withdraws the service.
    class Registration {
    public:
        virtual ~Registration() = default;
    };

    virtual ~Advertiser() = default;

    // Whether advertising can work on this computer at all: false when the discovery service cannot
    // even be reached (no system bus), not when its daemon is merely absent for now. Cheap and
    // non-blocking, so it can be asked on the main thread before listening.
    virtual bool available() const = 0;

    // Advertises `name` of `type` ("_duskward._tcp") in the default domain on `port`, with no TXT
    // record. `onState` may run on any thread, and never after the registration is destroyed.
    virtual std::unique_ptr<Registration> advertise(const std::string& name, const std::string& type,
        std::uint16_t port, std::function<void(State)> onState)
        = 0;
};

} // namespace nocturo::platform
