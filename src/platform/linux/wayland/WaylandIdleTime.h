#pragma once

#include <memory>
#include <optional>

namespace nocturo::platform {

// The seconds since the user's last input as a Wayland compositor tells them through its idle
// notifications (ext-idle-notify-v1, or KDE's older idle protocol where only that one is offered), on the
// process's Wayland connection: right even when the windows go through Xwayland, whose idle time sees
// only X programs' input. Precise to the second: the compositor says when a second has passed without
// input, and when input comes again.
class WaylandIdleTime final {
public:
    WaylandIdleTime();
    ~WaylandIdleTime();
    WaylandIdleTime(const WaylandIdleTime&) = delete;
    WaylandIdleTime& operator=(const WaylandIdleTime&) = delete;

    // Nothing when the compositor cannot be reached or offers no idle notifications.
    std::optional<double> seconds() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace nocturo::platform
