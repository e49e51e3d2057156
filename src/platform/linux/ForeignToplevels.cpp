/*
 * Follows the wlroots foreign-toplevel protocol on a Wayland connection of its own, to learn which
 * toplevel is active, whether it is full screen, and to call a handler when another one becomes
 * active. The constructor binds the manager through the registry and waits out three roundtrips,
 * so the first list and its states are in before reading moves onto the Qt event loop through a
 * socket notifier. State events only stage flags; each done commits them and may announce a turn.
 * A connection error or the manager's end stops reading and makes every answer empty.
 */
#include "platform/linux/ForeignToplevels.h"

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

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

namespace nocturo::platform {

// Its address is the user data of every listener, so it must stay put for as long as the
// connection lives; the unique_ptr keeps it in place.
struct ForeignToplevels::F {
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        // A state event fills the next flags and the following done copies them here, so a
        // half-sent change is never read.
        bool activated = false, fullscreen = false; // as of the last "done"
        bool nextActivated = false, nextFullscreen = false; // since then
    };

    std::function<void()> activated;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<Toplevel> toplevels;
    // Stays false through the constructor's roundtrips, so the toplevel already active at start is
    // not announced as a turn.
    bool listed = false; // the first list is in: an activation after it is the user's
    bool failed = false;
    std::unique_ptr<QSocketNotifier> reader;
    // Owns the notifier's slot and the queued announcements: once it is gone with F, neither runs
    // any more.
    QObject context;

    Toplevel* find(zwlr_foreign_toplevel_handle_v1* handle)
    {
        const auto it = std::find_if(
            toplevels.begin(), toplevels.end(), [handle](const Toplevel& t) { return t.handle == handle; });
        // The pointer lasts only until the vector next grows or shrinks, so each callback uses it
        // at once.
        return it == toplevels.end() ? nullptr : &*it;
    }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
        std::uint32_t version)
    {
        auto* f = static_cast<F*>(data);
        // Only the first manager offered at version 2 or above is bound, always at version 2,
        // whatever higher version is offered.
        if (!f->manager && std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0
            && version >= 2) {
            f->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 2));
            zwlr_foreign_toplevel_manager_v1_add_listener(f->manager, &managerListener, f);
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) { }
    static constexpr wl_registry_listener registryListener { &global, &globalRemove };

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* f = static_cast<F*>(data);
        // A new toplevel starts neither active nor full screen until its first state and done
        // arrive.
        f->toplevels.push_back({ handle });
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, f);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*) { static_cast<F*>(data)->fail(); }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener { &toplevel, &finished };

    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) { }
    static void appId(void*, zwlr_foreign_toplevel_handle_v1*, const char*) { }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
    {
        Toplevel* t = static_cast<F*>(data)->find(handle);
        if (!t) {
            return;
        }
        // Both flags are rebuilt from the array each time: a state missing from it is off. For
        // example, an array holding only the activated value gives nextActivated true and
        // nextFullscreen false.
        t->nextActivated = t->nextFullscreen = false;
        const auto* values = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            t->nextActivated = t->nextActivated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
            t->nextFullscreen = t->nextFullscreen || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN;
        }
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* f = static_cast<F*>(data);
        Toplevel* t = f->find(handle);
        if (!t) {
            return;
        }
        // Only a change from inactive to active counts; a further done from a toplevel that stays
        // active announces nothing.
        const bool turnedTo = t->nextActivated && !t->activated;
        t->activated = t->nextActivated;
        t->fullscreen = t->nextFullscreen;
        if (turnedTo && f->listed) {
            f->announce();
        }
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* f = static_cast<F*>(data);
        // Later events for this handle find no entry and are ignored.
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        std::erase_if(f->toplevels, [handle](const Toplevel& t) { return t.handle == handle; });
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
        // Reads what the socket holds and runs its callbacks; a negative result means the
        // connection is lost.
        if (wl_display_dispatch(display) < 0) {
            fail();
        }
    }

    void fail()
    {
        failed = true;
        // Dropping the notifier ends all further reading; failed makes available false from now
        // on.
        reader.reset();
    }

    ~F()
    {
        // Reading stops first, and the display is disconnected last, after every object made on it
        // is destroyed.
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
    : f_(std::make_unique<F>())
{
    f_->activated = std::move(activated);
    f_->display = wl_display_connect(nullptr);
    if (!f_->display) {
        f_->failed = true;
        return;
    }
    f_->registry = wl_display_get_registry(f_->display);
    wl_registry_add_listener(f_->registry, &F::registryListener, f_.get());
    // The globals, then the toplevels the manager lists at once, then their states.
    for (int round = 0; round < 3; ++round) {
        if (wl_display_roundtrip(f_->display) < 0) {
            f_->failed = true;
            return;
        }
    }
    // The compositor offered no manager of version 2 or above.
    if (!f_->manager) {
        f_->failed = true;
        return;
    }
    f_->listed = true;
    f_->reader = std::make_unique<QSocketNotifier>(wl_display_get_fd(f_->display), QSocketNotifier::Read);
    QObject::connect(
        f_->reader.get(), &QSocketNotifier::activated, &f_->context, [f = f_.get()] { f->dispatch(); });
}

ForeignToplevels::~ForeignToplevels() = default;

bool ForeignToplevels::available() const
{
    return !f_->failed && f_->manager;
}

std::optional<bool> ForeignToplevels::fillsScreen() const
{
    if (!available()) {
        return std::nullopt;
    }
    const auto front = std::find_if(
        f_->toplevels.begin(), f_->toplevels.end(), [](const F::Toplevel& t) { return t.activated; });
    // The first active toplevel decides; with none active the answer is false, not nothing.
    return front != f_->toplevels.end() && front->fullscreen;
}

} // namespace nocturo::platform
