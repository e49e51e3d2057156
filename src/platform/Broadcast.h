#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nocturo::platform {

// Notifications between the running copies of this application for this user: a name, no payload.
// Main thread only; handlers run on the main thread on a later turn.
class Broadcast {
public:
    // Keeps an observer registered for as long as it is held.
    using Token = std::shared_ptr<void>;

    virtual ~Broadcast() = default;

    // Delivers `name` to every copy that observes it, this one included.
    virtual void post(const std::string& name) = 0;
    virtual Token observe(const std::string& name, std::function<void()> handler) = 0;
};

} // namespace nocturo::platform
