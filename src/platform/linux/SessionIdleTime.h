#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/Session.h"

namespace nocturo::platform {

// The seconds since the user's last input as a Wayland session's own D-Bus service tells them
// (GNOME's idle monitor). Asked in the background about once a second so a read never waits; nothing until
// the first answer and whenever the service stops answering.
class SessionIdleTime final {
public:
    struct Options {
        std::string service; // empty: the source's well-known name
        int intervalMs = 1000;
    };

    SessionIdleTime(Session::IdleSource source, Options options);
    explicit SessionIdleTime(Session::IdleSource source)
        : SessionIdleTime(source, Options {})
    {
    }
    ~SessionIdleTime();
    SessionIdleTime(const SessionIdleTime&) = delete;
    SessionIdleTime& operator=(const SessionIdleTime&) = delete;

    // Whether the source is one this class asks over D-Bus.
    static bool asksBus(Session::IdleSource source);

    std::optional<double> seconds() const;

private:
    struct Poller;
    std::unique_ptr<Poller> poller_;
};

} // namespace nocturo::platform
