/*
 * Holds the process's one Wayland display and registry, and drives them from the Qt main loop.
 * shared() hands out one connection for as long as someone holds it. connect() lists the globals
 * with a round trip, then reads the socket when it is readable and handles queued events and
 * flushes requests just before the loop blocks. Global watchers and break watchers are kept as
 * weak pointers, so a dropped Subscription stops its calls. fail() marks the connection broken
 * once, stops reading and tells each break watcher.
 */
#include "platform/linux/wayland/WaylandConnection.h"

#include <algorithm>
#include <utility>

#include <wayland-client.h>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

namespace nocturo::platform {

const wl_registry_listener WaylandConnection::registryListener { &globalAdded, &globalRemoved };

std::shared_ptr<WaylandConnection> WaylandConnection::shared()
{
    // Only a weak pointer is kept: once every holder lets go, the next call makes a new
    // connection. A failed attempt is not remembered, so each later call tries again.
    static std::weak_ptr<WaylandConnection> current;
    if (auto connection = current.lock()) {
        return connection;
    }
    std::shared_ptr<WaylandConnection> made(new WaylandConnection());
    if (!made->connect()) {
        return nullptr;
    }
    current = made;
    return made;
}

bool WaylandConnection::connect()
{
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    // The listener is added before the round trip so that the initial globals land in globals_
    // during it.
    wl_registry_add_listener(registry_, &registryListener, this);
    // One round trip on a fresh local socket: the globals are listed at once.
    if (wl_display_roundtrip(display_) < 0) {
        return false;
    }
    reader_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    // context_ as receiver ties both connections' lifetime to this object.
    QObject::connect(reader_.get(), &QSocketNotifier::activated, &context_, [this] { dispatch(); });
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) {
        beforeSleep_ = QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, &context_, [this] {
            if (!broken_) {
                wl_display_dispatch_pending(display_);
                wl_display_flush(display_);
            }
        });
    }
    return true;
}

WaylandConnection::~WaylandConnection()
{
    QObject::disconnect(beforeSleep_);
    // The notifier goes before the display is disconnected, so it never watches a closed
    // descriptor.
    reader_.reset();
    if (registry_) {
        wl_registry_destroy(registry_);
    }
    if (display_) {
        wl_display_disconnect(display_);
    }
}

void* WaylandConnection::bind(const wl_interface& kind, std::uint32_t highest, std::uint32_t lowest)
{
    // Takes the first global of that interface whose version is at least `lowest`; a global at
    // version 7 bound with highest 4 is bound at 4.
    const auto it = std::find_if(globals_.begin(), globals_.end(),
        [&](const Global& g) { return g.interface == kind.name && g.version >= lowest; });
    return it == globals_.end() ? nullptr : bind(*it, kind, highest);
}

void* WaylandConnection::bind(const Global& global, const wl_interface& kind, std::uint32_t highest)
{
    return wl_registry_bind(registry_, global.name, &kind, std::min(global.version, highest));
}

WaylandConnection::Subscription WaylandConnection::watchGlobals(
    std::function<void(const Global&)> added, std::function<void(std::uint32_t)> removed)
{
    // The caller holds the only strong reference; once it drops it, the expired entry is pruned at
    // the next registry event.
    auto watch = std::make_shared<Watch>(Watch { std::move(added), std::move(removed) });
    watches_.push_back(watch);
    return watch;
}

WaylandConnection::Subscription WaylandConnection::onBroken(std::function<void()> broken)
{
    auto watch = std::make_shared<std::function<void()>>(std::move(broken));
    brokenWatches_.push_back(watch);
    return watch;
}

bool WaylandConnection::roundtrip()
{
    if (broken_) {
        return false;
    }
    if (wl_display_roundtrip(display_) < 0) {
        fail();
        return false;
    }
    return true;
}

void WaylandConnection::dispatch()
{
    if (broken_) {
        return;
    }
    if (wl_display_dispatch(display_) < 0) {
        fail();
        return;
    }
    wl_display_flush(display_);
}

void WaylandConnection::fail()
{
    if (broken_) {
        return;
    }
    broken_ = true;
    reader_->setEnabled(false);
    // The list is swapped out, so each watcher runs at most once, even if a callback registers a
    // new one.
    for (const auto& weak : std::exchange(brokenWatches_, {})) {
        if (const auto told = weak.lock()) {
            (*told)();
        }
    }
}

void WaylandConnection::globalAdded(
    void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    // The global is recorded before any watcher runs, so a watcher sees it in globals(); the copy
    // keeps it intact if a callback changes the list.
    self->globals_.push_back({ name, interface, version });
    const Global global = self->globals_.back();
    std::erase_if(self->watches_, [](const auto& weak) { return weak.expired(); });
    // The loop runs over a copy, so a watcher that adds watches does not disturb it.
    for (const auto& weak : std::vector(self->watches_)) {
        if (const auto watch = weak.lock(); watch && watch->added) {
            watch->added(global);
        }
    }
}

void WaylandConnection::globalRemoved(void* data, wl_registry*, std::uint32_t name)
{
    auto* self = static_cast<WaylandConnection*>(data);
    // The global is dropped before watchers hear of it, so none can bind it from globals()
    // afterwards.
    std::erase_if(self->globals_, [name](const Global& g) { return g.name == name; });
    std::erase_if(self->watches_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : std::vector(self->watches_)) {
        if (const auto watch = weak.lock(); watch && watch->removed) {
            watch->removed(name);
        }
    }
}

} // namespace nocturo::platform
