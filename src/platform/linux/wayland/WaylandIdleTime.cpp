/*
 * Measures how long the seat has had no input, using the compositor's idle notifications. The
 * constructor binds a seat and the idle notifier, or the older KDE idle protocol when no notifier
 * is offered, and asks to be told after quietMs of quiet. The idled and resumed events set and
 * clear a time stamp, and seconds() reads it against the steady clock. Any failure, or the
 * connection breaking, makes seconds() return nothing.
 */
#include "platform/linux/wayland/WaylandIdleTime.h"

#include <chrono>

#include <wayland-client.h>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

// The protocol's tables, with the C linkage its header declares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "ext-idle-notify-v1-protocol.c"
#include "idle-protocol.c"
}
#pragma GCC diagnostic pop

#include "platform/linux/wayland/WaylandConnection.h"

namespace nocturo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The shortest quiet time that counts: readings below it are 0.
constexpr std::uint32_t quietMs = 1000;

} // namespace

struct WaylandIdleTime::Connection {
    // Declared first, so that it goes last: everything below was made on it.
    std::shared_ptr<WaylandConnection> wayland;
    WaylandConnection::Subscription brokenWatch;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    // The older protocol of the same meaning, where the compositor offers only that one (sway 1.7).
    org_kde_kwin_idle* kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    std::optional<Clock::time_point> idledAt;
    bool failed = false;

    // The time stamp is moved back by quietMs so the reading counts from the last input: an idle
    // event at 100 s stores 99 s, and at 105 s seconds() reads 6.0.
    static void idled(void* data, ext_idle_notification_v1*)
    {
        static_cast<Connection*>(data)->idledAt = Clock::now() - std::chrono::milliseconds(quietMs);
    }
    static void resumed(void* data, ext_idle_notification_v1*)
    {
        static_cast<Connection*>(data)->idledAt.reset();
    }
    static constexpr ext_idle_notification_v1_listener notificationListener { &idled, &resumed };
    // The older protocol's events feed the same two handlers.
    static void kdeIdled(void* data, org_kde_kwin_idle_timeout*) { idled(data, nullptr); }
    static void kdeResumed(void* data, org_kde_kwin_idle_timeout*) { resumed(data, nullptr); }
    static constexpr org_kde_kwin_idle_timeout_listener kdeTimeoutListener { &kdeIdled, &kdeResumed };

    ~Connection()
    {
        // The notification goes before its notifier and the timeout before its idle object, ahead
        // of the seat they were made with.
        if (notification) {
            ext_idle_notification_v1_destroy(notification);
        }
        if (notifier) {
            ext_idle_notifier_v1_destroy(notifier);
        }
        if (kdeTimeout) {
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        }
        if (kdeIdle) {
            org_kde_kwin_idle_destroy(kdeIdle);
        }
        if (seat) {
            wl_seat_destroy(seat);
        }
    }
};

WaylandIdleTime::WaylandIdleTime()
    : connection_(std::make_unique<Connection>())
{
    Connection& c = *connection_;
    c.wayland = WaylandConnection::shared();
    // Without a compositor, failed stays false, but seconds() still returns nothing because
    // neither notification exists.
    if (!c.wayland) {
        return;
    }
    if (c.wayland->broken()) {
        c.failed = true;
        return;
    }
    // A broken connection ends the readings for good.
    c.brokenWatch = c.wayland->onBroken([&c] {
        c.failed = true;
        c.idledAt.reset();
    });
    c.seat = static_cast<wl_seat*>(c.wayland->bind(wl_seat_interface, 1));
    c.notifier = static_cast<ext_idle_notifier_v1*>(c.wayland->bind(ext_idle_notifier_v1_interface, 1));
    if (!c.notifier) {
        c.kdeIdle = static_cast<org_kde_kwin_idle*>(c.wayland->bind(org_kde_kwin_idle_interface, 1));
    }
    if (!c.seat || !(c.notifier || c.kdeIdle)) {
        c.failed = true;
        return;
    }
    if (c.notifier) {
        c.notification = ext_idle_notifier_v1_get_idle_notification(c.notifier, quietMs, c.seat);
        ext_idle_notification_v1_add_listener(c.notification, &Connection::notificationListener, &c);
    } else {
        c.kdeTimeout = org_kde_kwin_idle_get_idle_timeout(c.kdeIdle, c.seat, quietMs);
        org_kde_kwin_idle_timeout_add_listener(c.kdeTimeout, &Connection::kdeTimeoutListener, &c);
    }
    // Flushing sends the request now rather than when the main loop next goes to sleep.
    wl_display_flush(c.wayland->display());
}

WaylandIdleTime::~WaylandIdleTime() = default;

std::optional<double> WaylandIdleTime::seconds() const
{
    if (connection_->failed || !(connection_->notification || connection_->kdeTimeout)) {
        return std::nullopt;
    }
    // No idle event since the last input, or a resume after one, reads as 0.
    if (!connection_->idledAt) {
        return 0.0;
    }
    return std::chrono::duration<double>(Clock::now() - *connection_->idledAt).count();
}

} // namespace nocturo::platform
