#pragma once

#include <stdexcept>
#include <string>

#include "async/Task.h"

namespace nocturo::platform {

// The user's notification centre. Every call is asynchronous: a notification service that stopped
// answering must never hold up the main thread.
class Notifications {
public:
    // Whether this application may post. Desktops without per-application permission answer only
    // `authorized` (a notification service is there) or `denied` (none is).
    enum class Authorization {
        notDetermined,
        denied,
        authorized,
        provisional,
        ephemeral,
    };

    // What a notification says; it carries no sound, badge or other attribute.
    struct Content {
        std::string title;
        std::string body;
    };

    // Posting failed (no service, or it refused the request).
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~Notifications() = default;

    // The current permission; never throws.
    virtual async::Task<Authorization> authorization() = 0;
    // Asks the user for permission to show alerts and play sounds; yields whether it was granted.
    virtual async::Task<bool> requestAuthorization() = 0;
    // Shows the notification at once. A later one with the same identifier takes its place.
    // Throws Error when it could not be handed over.
    virtual async::Task<void> add(std::string identifier, Content content) = 0;
};

} // namespace nocturo::platform
