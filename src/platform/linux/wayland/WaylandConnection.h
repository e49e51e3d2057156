#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_registry_listener;
class QSocketNotifier;

namespace nocturo::platform {

// The process's one connection to the session's Wayland compositor, shared by the layer surfaces, the
// idle notifications and the toplevel list: one registry, one reader on the main loop, one teardown.
// Events are read when the socket has some and before the loop sleeps, so requests made anywhere in
// between go out then. Made on first use, it lives while someone holds it; whatever a holder made on
// it, the holder destroys before letting go. Main thread only.
class WaylandConnection final {
public:
    struct Global {
        std::uint32_t name = 0;
        std::string interface;
        std::uint32_t version = 0;
    };
    // Kept by whoever listens: dropping it ends the calls.
    using Subscription = std::shared_ptr<void>;

    // The connection with the compositor's globals listed; nothing when no compositor answers.
    static std::shared_ptr<WaylandConnection> shared();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    // The compositor went away: nothing more reaches it or comes from it.
    bool broken() const { return broken_; }
    // The globals the compositor offers now, in the order it listed them.
    const std::vector<Global>& globals() const { return globals_; }

    // Binds the first global of `kind` offered at version `lowest` or above, at its own version up to
    // `highest`; nullptr when there is none.
    void* bind(const wl_interface& kind, std::uint32_t highest, std::uint32_t lowest = 1);
    // Binds `global` at its own version up to `highest`.
    void* bind(const Global& global, const wl_interface& kind, std::uint32_t highest);
    // Tells of each global the compositor adds from now on, and of each one it takes away (by name).
    Subscription watchGlobals(
        std::function<void(const Global&)> added, std::function<void(std::uint32_t)> removed);
    // Tells once, when the compositor goes away.
    Subscription onBroken(std::function<void()> broken);
    // Waits for the compositor to handle every request so far, handling what it sends meanwhile; false
    // once it has gone away.
    bool roundtrip();

private:
    struct Watch {
        std::function<void(const Global&)> added;
        std::function<void(std::uint32_t)> removed;
    };

    WaylandConnection() = default;
    bool connect();
    void dispatch();
    void fail();

    static void globalAdded(
        void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version);
    static void globalRemoved(void* data, wl_registry*, std::uint32_t name);
    static const wl_registry_listener registryListener;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::vector<Global> globals_;
    std::vector<std::weak_ptr<Watch>> watches_;
    std::vector<std::weak_ptr<std::function<void()>>> brokenWatches_;
    bool broken_ = false;
    QObject context_;
    std::unique_ptr<QSocketNotifier> reader_;
    QMetaObject::Connection beforeSleep_;
};

} // namespace nocturo::platform
