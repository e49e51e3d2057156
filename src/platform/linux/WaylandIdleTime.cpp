/*
 * Measures idle time on a Wayland compositor from its idle-notification protocol. The compositor
 * is asked to report when the seat has had no input for quietMs, and the time of that report,
 * moved back by quietMs, becomes the start of the idle spell. The constructor connects, binds a
 * seat and whichever notifier the compositor offers, and registers one notification. A
 * QSocketNotifier then dispatches the socket's events on the Qt event loop, where the listeners
 * set or clear idledAt. seconds() only reads that state, so it never waits on the compositor.
 */
#include "platform/linux/WaylandIdleTime.h"

#include <chrono>
#include <cstring>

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

#include <QSocketNotifier>

namespace nocturo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The shortest quiet time that counts: readings below it are 0.
constexpr std::uint32_t quietMs = 1000;

} // namespace

// Everything bound on one display connection. The listeners receive a pointer to it as their data,
// so it must stay at one address, which the unique_ptr in WaylandIdleTime gives it.
struct WaylandIdleTime::W {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    // The older protocol of the same meaning, where the compositor offers only that one (sway 1.7).
    org_kde_kwin_idle* kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    // Set while the seat is idle: it holds the moment input stopped, not the moment the event
    // arrived. It is empty while the user is active.
    std::optional<Clock::time_point> idledAt;
    bool failed = false;
    std::unique_ptr<QSocketNotifier> reader;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
        std::uint32_t)
    {
        auto* w = static_cast<W*>(data);
        // Only the first seat and the first of each notifier are bound; later duplicates in the
        // registry are ignored. Version 1 of each is asked for.
        if (!w->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
            w->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (!w->notifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
            w->notifier = static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
        } else if (!w->kdeIdle && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
            w->kdeIdle = static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) { }
    static constexpr wl_registry_listener registryListener { &global, &globalRemove };

    static void idled(void* data, ext_idle_notification_v1*)
    {
        // The compositor reports idleness only after quietMs without input, so the spell began
        // quietMs earlier. For example, an event at 10.0 s means input stopped at 9.0 s, and a
        // read at 15.0 s gives 6.0.
        static_cast<W*>(data)->idledAt = Clock::now() - std::chrono::milliseconds(quietMs);
    }
    static void resumed(void* data, ext_idle_notification_v1*) { static_cast<W*>(data)->idledAt.reset(); }
    static constexpr ext_idle_notification_v1_listener notificationListener { &idled, &resumed };
    // The KDE protocol's events mean the same and feed the same state. Neither handler looks at
    // its object argument, so null is passed.
    static void kdeIdled(void* data, org_kde_kwin_idle_timeout*) { idled(data, nullptr); }
    static void kdeResumed(void* data, org_kde_kwin_idle_timeout*) { resumed(data, nullptr); }
    static constexpr org_kde_kwin_idle_timeout_listener kdeTimeoutListener { &kdeIdled, &kdeResumed };

    // Reads what the compositor sent; a broken connection ends the readings for good.
    void dispatch()
    {
        // A negative result is a protocol or socket error. After it the notifier is dropped so the
        // dead socket is not polled again, and seconds() reports nothing.
        if (wl_display_dispatch(display) < 0) {
            failed = true;
            idledAt.reset();
            reader.reset();
        }
    }

    ~W()
    {
        // The notifier goes first so no dispatch runs during teardown. Each protocol object is
        // then destroyed before the registry and the display connection it was made on.
        reader.reset();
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
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (display) {
            wl_display_disconnect(display);
        }
    }
};

WaylandIdleTime::WaylandIdleTime(const std::string& display)
    : w_(std::make_unique<W>())
{
    // An empty name passes null, so libwayland picks the display from the environment
    // (WAYLAND_DISPLAY).
    w_->display = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (!w_->display) {
        return;
    }
    w_->registry = wl_display_get_registry(w_->display);
    wl_registry_add_listener(w_->registry, &W::registryListener, w_.get());
    // One round trip at start, on a fresh local socket: the globals are listed at once.
    if (wl_display_roundtrip(w_->display) < 0 || !w_->seat || !(w_->notifier || w_->kdeIdle)) {
        // With no seat, or neither idle protocol, failed is set and seconds() returns nothing from
        // then on.
        w_->failed = true;
        return;
    }
    // The ext protocol is used when the compositor offers both.
    if (w_->notifier) {
        w_->notification = ext_idle_notifier_v1_get_idle_notification(w_->notifier, quietMs, w_->seat);
        ext_idle_notification_v1_add_listener(w_->notification, &W::notificationListener, w_.get());
    } else {
        w_->kdeTimeout = org_kde_kwin_idle_get_idle_timeout(w_->kdeIdle, w_->seat, quietMs);
        org_kde_kwin_idle_timeout_add_listener(w_->kdeTimeout, &W::kdeTimeoutListener, w_.get());
    }
    // Sends the request now; the events that follow arrive through the socket notifier below.
    wl_display_flush(w_->display);
    w_->reader = std::make_unique<QSocketNotifier>(wl_display_get_fd(w_->display), QSocketNotifier::Read);
    QObject::connect(
        w_->reader.get(), &QSocketNotifier::activated, w_->reader.get(), [w = w_.get()] { w->dispatch(); });
}

WaylandIdleTime::~WaylandIdleTime() = default;

std::optional<double> WaylandIdleTime::seconds() const
{
    // This also gives nothing when the connection never opened, which leaves failed unset but
    // creates no notification object.
    if (w_->failed || !(w_->notification || w_->kdeTimeout)) {
        return std::nullopt;
    }
    // The user is active, or has not yet been quiet for quietMs, so the reading is 0.
    if (!w_->idledAt) {
        return 0.0;
    }
    return std::chrono::duration<double>(Clock::now() - *w_->idledAt).count();
}

} // namespace nocturo::platform
