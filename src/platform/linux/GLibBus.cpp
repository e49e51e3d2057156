#include "platform/linux/GLibBus.h"

#include <gio/gio.h>

#include <mutex>

namespace nocturo::platform {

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

} // namespace nocturo::platform
