#pragma once

#include <QDBusConnection>

namespace nocturo::platform {

// The session bus for what we ask of the session's services. Qt's default connection never comes back
// once its bus has gone; this named one is made again at its first use after that, so the services
// answer again once a bus is back. For calls made as they are needed: a name owned or an object served
// on it would be gone with the old connection.
QDBusConnection sessionBus();

} // namespace nocturo::platform
