#include "platform/linux/wayland/WaylandIdleTime.h"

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

struct WaylandIdleTime::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    // The older protocol of the same meaning, where the compositor offers only that one (sway 1.7).
    org_kde_kwin_idle* kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    std::optional<Clock::time_point> idledAt;
    bool failed = false;
    std::unique_ptr<QSocketNotifier> reader;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
        std::uint32_t)
    {
        auto* self = static_cast<Connection*>(data);
        if (!self->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
            self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (!self->notifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
            self->notifier = static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
        } else if (!self->kdeIdle && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
            self->kdeIdle = static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) { }
    static constexpr wl_registry_listener registryListener { &global, &globalRemove };

    static void idled(void* data, ext_idle_notification_v1*)
    {
        static_cast<Connection*>(data)->idledAt = Clock::now() - std::chrono::milliseconds(quietMs);
    }
    static void resumed(void* data, ext_idle_notification_v1*)
    {
        static_cast<Connection*>(data)->idledAt.reset();
    }
    static constexpr ext_idle_notification_v1_listener notificationListener { &idled, &resumed };
    static void kdeIdled(void* data, org_kde_kwin_idle_timeout*) { idled(data, nullptr); }
    static void kdeResumed(void* data, org_kde_kwin_idle_timeout*) { resumed(data, nullptr); }
    static constexpr org_kde_kwin_idle_timeout_listener kdeTimeoutListener { &kdeIdled, &kdeResumed };

    // Reads what the compositor sent; a broken connection ends the readings for good.
    void dispatch()
    {
        if (wl_display_dispatch(display) < 0) {
            failed = true;
            idledAt.reset();
            reader.reset();
        }
    }

    ~Connection()
    {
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
    : connection_(std::make_unique<Connection>())
{
    connection_->display = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (!connection_->display) {
        return;
    }
    connection_->registry = wl_display_get_registry(connection_->display);
    wl_registry_add_listener(connection_->registry, &Connection::registryListener, connection_.get());
    // One round trip at start, on a fresh local socket: the globals are listed at once.
    if (wl_display_roundtrip(connection_->display) < 0 || !connection_->seat
        || !(connection_->notifier || connection_->kdeIdle)) {
        connection_->failed = true;
        return;
    }
    if (connection_->notifier) {
        connection_->notification
            = ext_idle_notifier_v1_get_idle_notification(connection_->notifier, quietMs, connection_->seat);
        ext_idle_notification_v1_add_listener(
            connection_->notification, &Connection::notificationListener, connection_.get());
    } else {
        connection_->kdeTimeout
            = org_kde_kwin_idle_get_idle_timeout(connection_->kdeIdle, connection_->seat, quietMs);
        org_kde_kwin_idle_timeout_add_listener(
            connection_->kdeTimeout, &Connection::kdeTimeoutListener, connection_.get());
    }
    wl_display_flush(connection_->display);
    connection_->reader
        = std::make_unique<QSocketNotifier>(wl_display_get_fd(connection_->display), QSocketNotifier::Read);
    QObject::connect(connection_->reader.get(), &QSocketNotifier::activated, connection_->reader.get(),
        [self = connection_.get()] { self->dispatch(); });
}

WaylandIdleTime::~WaylandIdleTime() = default;

std::optional<double> WaylandIdleTime::seconds() const
{
    if (connection_->failed || !(connection_->notification || connection_->kdeTimeout)) {
        return std::nullopt;
    }
    if (!connection_->idledAt) {
        return 0.0;
    }
    return std::chrono::duration<double>(Clock::now() - *connection_->idledAt).count();
}

} // namespace nocturo::platform
