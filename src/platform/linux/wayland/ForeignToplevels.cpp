/*
 * Tracks the compositor's list of top-level windows through the wlr foreign-toplevel protocol on
 * the application's shared Wayland connection. It tells when the user turns to another window and
 * whether the window in front fills the screen. The constructor binds the manager and makes two
 * round trips, so the first list and its states are in. After that, each handle's state events
 * collect into the next* fields and its done event commits them. A commit that newly activates a
 * window not of this application calls the activated handler, queued on the Qt event loop, and
 * fillsScreen() reads the committed states.
 */
#include "platform/linux/wayland/ForeignToplevels.h"

#include <algorithm>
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

#include "platform/linux/wayland/WaylandConnection.h"

namespace nocturo::platform {

// Kept behind a unique_ptr in ForeignToplevels, since every listener is given its address as data.
struct ForeignToplevels::Connection {
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        bool activated = false, fullscreen = false; // as of the last "done"
        bool nextActivated = false, nextFullscreen = false; // since then
        bool ours = false; // one of this application's windows (the popover): turning to it is no turn away
    };

    // Declared first, so that it goes last: everything below was made on it.
    std::shared_ptr<WaylandConnection> wayland;
    WaylandConnection::Subscription brokenWatch;
    std::function<void()> activated;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<Toplevel> toplevels;
    bool listed = false; // the first list is in: an activation after it is the user's
    bool failed = false;
    // The context for queued announcements. It is destroyed with the Connection, so a call still
    // queued at that point is dropped.
    QObject context;

    // The pointer points into toplevels and is valid only until the vector changes; each caller
    // uses it at once.
    Toplevel* find(zwlr_foreign_toplevel_handle_v1* handle)
    {
        const auto it = std::find_if(
            toplevels.begin(), toplevels.end(), [handle](const Toplevel& t) { return t.handle == handle; });
        return it == toplevels.end() ? nullptr : &*it;
    }

    static void toplevel(
        void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Connection*>(data);
        // The handle starts with every state false and not ours until its own events arrive.
        self->toplevels.push_back({ handle });
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, self);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*)
    {
        // The compositor has stopped sending, so available() turns false.
        static_cast<Connection*>(data)->failed = true;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener { &toplevel, &finished };

    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) { }
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* id)
    {
        if (Toplevel* t = static_cast<Connection*>(data)->find(handle)) {
            // A native window names the program, an X one its class, which is the application's name.
            const QString name = QString::fromUtf8(id);
            // Case is ignored only for the application name. The desktop file name must match
            // exactly and counts only when it is set.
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
        // Each state event carries the full set of states, so the previous set is cleared rather
        // than merged.
        t->nextActivated = t->nextFullscreen = false;
        const auto* values = static_cast<const std::uint32_t*>(states->data);
        // The array's size is in bytes, and each entry is one 32-bit state value.
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            t->nextActivated
                = t->nextActivated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
            t->nextFullscreen
                = t->nextFullscreen || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN;
        }
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Connection*>(data);
        Toplevel* t = self->find(handle);
        if (!t) {
            return;
        }
        // Only a change from not active to active counts. A done with no change, or one for the
        // window already in front, announces nothing.
        const bool turnedTo = t->nextActivated && !t->activated;
        t->activated = t->nextActivated;
        t->fullscreen = t->nextFullscreen;
        // Before the first list is in, an activation is existing state rather than a turn; windows
        // of this application never count.
        if (turnedTo && self->listed && !t->ours) {
            self->announce();
        }
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Connection*>(data);
        // The handle is destroyed and dropped from the list, so a later find() for it returns
        // null.
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        std::erase_if(self->toplevels, [handle](const Toplevel& t) { return t.handle == handle; });
    }
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handleListener { &title, &appId, &outputEnter,
        &outputLeave, &state, &done, &closed };

    // Outside the connection's reading: the handler may change what the application shows.
    void announce()
    {
        QMetaObject::invokeMethod(
            &context,
            [this] {
                // The handler is copied first, so it may replace activated while it runs.
                if (const auto handler = activated) {
                    handler();
                }
            },
            Qt::QueuedConnection);
    }

    ~Connection()
    {
        // The remaining handles are destroyed before the manager. stop asks the compositor for no
        // more events before the manager itself is destroyed.
        for (const Toplevel& t : toplevels) {
            zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
        }
        if (manager) {
            zwlr_foreign_toplevel_manager_v1_stop(manager);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        }
    }
};

ForeignToplevels::ForeignToplevels(std::function<void()> activated)
    : connection_(std::make_unique<Connection>())
{
    Connection& c = *connection_;
    c.activated = std::move(activated);
    c.wayland = WaylandConnection::shared();
    // Without a working shared connection nothing is bound, and available() stays false.
    if (!c.wayland || c.wayland->broken()) {
        c.failed = true;
        return;
    }
    // A connection that breaks later marks this one failed.
    c.brokenWatch = c.wayland->onBroken([&c] { c.failed = true; });
    c.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        c.wayland->bind(zwlr_foreign_toplevel_manager_v1_interface, 2, 2));
    // A compositor without the protocol leaves manager null, and the object is marked failed.
    if (!c.manager) {
        c.failed = true;
        return;
    }
    zwlr_foreign_toplevel_manager_v1_add_listener(c.manager, &Connection::managerListener, &c);
    // The toplevels the manager lists at once, then their states.
    for (int round = 0; round < 2; ++round) {
        // If a round trip fails, listed stays false, so no activation is ever announced.
        if (!c.wayland->roundtrip()) {
            return;
        }
    }
    c.listed = true;
}

ForeignToplevels::~ForeignToplevels() = default;

bool ForeignToplevels::available() const
{
    // Needs both a bound manager and no finished or broken signal since it was bound.
    return !connection_->failed && connection_->manager;
}

std::optional<bool> ForeignToplevels::fillsScreen() const
{
    if (!available()) {
        return std::nullopt;
    }
    // The first activated window is taken as the one in front. When no window is activated the
    // result is false, not nothing.
    const auto front = std::find_if(connection_->toplevels.begin(), connection_->toplevels.end(),
        [](const Connection::Toplevel& t) { return t.activated; });
    return front != connection_->toplevels.end() && front->fullscreen;
}

} // namespace nocturo::platform
