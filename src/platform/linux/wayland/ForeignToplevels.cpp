#include "platform/linux/wayland/ForeignToplevels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

// The protocol's tables, with the C linkage its header declares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "wlr-foreign-toplevel-management-unstable-v1-protocol.c"
}
#pragma GCC diagnostic pop

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

namespace nocturo::platform {

struct ForeignToplevels::Connection {
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        bool activated = false, fullscreen = false; // as of the last "done"
        bool nextActivated = false, nextFullscreen = false; // since then
        bool ours = false; // one of this application's windows (the popover): turning to it is no turn away
    };

    std::function<void()> activated;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<Toplevel> toplevels;
    bool listed = false; // the first list is in: an activation after it is the user's
    bool failed = false;
    std::unique_ptr<QSocketNotifier> reader;
    QObject context;

    Toplevel* find(zwlr_foreign_toplevel_handle_v1* handle)
    {
        const auto it = std::find_if(
            toplevels.begin(), toplevels.end(), [handle](const Toplevel& t) { return t.handle == handle; });
        return it == toplevels.end() ? nullptr : &*it;
    }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
        std::uint32_t version)
    {
        auto* self = static_cast<Connection*>(data);
        if (!self->manager && std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0
            && version >= 2) {
            self->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 2));
            zwlr_foreign_toplevel_manager_v1_add_listener(self->manager, &managerListener, self);
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) { }
    static constexpr wl_registry_listener registryListener { &global, &globalRemove };

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Connection*>(data);
        self->toplevels.push_back({ handle });
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, self);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*)
    {
        static_cast<Connection*>(data)->fail();
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener { &toplevel, &finished };

    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) { }
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* id)
    {
        if (Toplevel* t = static_cast<Connection*>(data)->find(handle)) {
            // A native window names the program, an X one its class, which is the application's name.
            const QString name = QString::fromUtf8(id);
            t->ours = name.compare(QGuiApplication::applicationName(), Qt::CaseInsensitive) == 0
                || (!QGuiApplication::desktopFileName().isEmpty()
                    && name == QGuiApplication::desktopFileName());
        }
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
    {
        Toplevel* t = static_cast<Connection*>(data)->find(handle);
        if (!t) {
            return;
        }
        t->nextActivated = t->nextFullscreen = false;
        const auto* values = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            t->nextActivated = t->nextActivated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
            t->nextFullscreen = t->nextFullscreen || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN;
        }
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Connection*>(data);
        Toplevel* t = self->find(handle);
        if (!t) {
            return;
        }
        const bool turnedTo = t->nextActivated && !t->activated;
        t->activated = t->nextActivated;
        t->fullscreen = t->nextFullscreen;
        if (turnedTo && self->listed && !t->ours) {
            self->announce();
        }
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Connection*>(data);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        std::erase_if(self->toplevels, [handle](const Toplevel& t) { return t.handle == handle; });
    }
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handleListener { &title, &appId, &outputEnter,
        &outputLeave, &state, &done, &closed };

    // Outside the connection's reading: the handler may change what the application shows.
    void announce()
    {
        QMetaObject::invokeMethod(&context, [this] {
            if (const auto handler = activated) {
                handler();
            }
        }, Qt::QueuedConnection);
    }

    void dispatch()
    {
        if (wl_display_dispatch(display) < 0) {
            fail();
        }
    }

    void fail()
    {
        failed = true;
        reader.reset();
    }

    ~Connection()
    {
        reader.reset();
        for (const Toplevel& t : toplevels) {
            zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
        }
        if (manager) {
            zwlr_foreign_toplevel_manager_v1_stop(manager);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        }
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (display) {
            wl_display_disconnect(display);
        }
    }
};

ForeignToplevels::ForeignToplevels(std::function<void()> activated)
    : connection_(std::make_unique<Connection>())
{
    connection_->activated = std::move(activated);
    connection_->display = wl_display_connect(nullptr);
    if (!connection_->display) {
        connection_->failed = true;
        return;
    }
    connection_->registry = wl_display_get_registry(connection_->display);
    wl_registry_add_listener(connection_->registry, &Connection::registryListener, connection_.get());
    // The globals, then the toplevels the manager lists at once, then their states.
    for (int round = 0; round < 3; ++round) {
        if (wl_display_roundtrip(connection_->display) < 0) {
            connection_->failed = true;
            return;
        }
    }
    if (!connection_->manager) {
        connection_->failed = true;
        return;
    }
    connection_->listed = true;
    connection_->reader
        = std::make_unique<QSocketNotifier>(wl_display_get_fd(connection_->display), QSocketNotifier::Read);
    QObject::connect(connection_->reader.get(), &QSocketNotifier::activated, &connection_->context,
        [self = connection_.get()] { self->dispatch(); });
}

ForeignToplevels::~ForeignToplevels() = default;

bool ForeignToplevels::available() const
{
    return !connection_->failed && connection_->manager;
}

std::optional<bool> ForeignToplevels::fillsScreen() const
{
    if (!available()) {
        return std::nullopt;
    }
    const auto front = std::find_if(connection_->toplevels.begin(), connection_->toplevels.end(),
        [](const Connection::Toplevel& t) { return t.activated; });
    return front != connection_->toplevels.end() && front->fullscreen;
}

} // namespace nocturo::platform
