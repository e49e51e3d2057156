/*
 * Keeps GLib's shared session-bus connection from ending the process, and provides a private
 * connection that is replaced once the bus closes or its address changes. holdSessionBus takes the
 * shared connection, turns off its exit-on-close and keeps the reference in a function-local
 * static. It takes the connection again only if the kept one has closed. ownSessionBus first
 * checks that the environment names a bus, then resolves its address and reuses the cached
 * connection while it is open at that same address. Each function guards its own statics with its
 * own mutex.
 */
#include "platform/linux/GLibBus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace nocturo::platform {
namespace {

// True when the environment gives a bus address, or when the runtime folder holds a socket named
// "bus"; with XDG_RUNTIME_DIR "/run/user/1000", the path checked is "/run/user/1000/bus".
bool sessionBusNamed()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat info { };
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

void holdSessionBus()
{
    static std::mutex mutex;
    static GDBusConnection* held = nullptr;
    std::lock_guard lock(mutex);
    if (held && !g_dbus_connection_is_closed(held)) {
        return;
    }
    if (held) {
        g_object_unref(held);
        held = nullptr;
    }
    held = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (held) {
        g_dbus_connection_set_exit_on_close(held, FALSE);
    }
}

GDBusConnection* ownSessionBus()
{
    static std::mutex mutex;
    static GDBusConnection* live = nullptr;
    static std::string liveAddress;
    std::lock_guard lock(mutex);
    if (!sessionBusNamed()) {
        return nullptr;
    }
    gchar* named = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (named == nullptr) {
        return nullptr;
    }
    const std::string address = named;
    g_free(named);
    // The static keeps its own reference, so each caller receives an extra one to release.
    if (live && !g_dbus_connection_is_closed(live) && address == liveAddress) {
        return G_DBUS_CONNECTION(g_object_ref(live));
    }
    g_clear_object(&live);
    // Unlike GLib's shared connection, one of our own leaves the process running when the bus goes.
    live = g_dbus_connection_new_for_address_sync(address.c_str(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // The address is recorded even when connecting failed, but a null `live` still makes the next
    // call connect again.
    liveAddress = address;
    return live ? G_DBUS_CONNECTION(g_object_ref(live)) : nullptr;
}

} // namespace nocturo::platform
