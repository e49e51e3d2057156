#include "platform/linux/SessionBus.h"

namespace nocturo::platform {

QDBusConnection sessionBus()
{
    const QString name = QStringLiteral("nocturo-session");
    if (QDBusConnection bus(name); bus.isConnected()) {
        return bus;
    }
    // The name must be let go of first: connecting under it again would hand back the closed one.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

} // namespace nocturo::platform
