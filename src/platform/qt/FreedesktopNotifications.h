#pragma once

#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/Notifications.h"

namespace nocturo::platform {

// Notifications over the freedesktop notification service on the session bus. Calls are
// asynchronous with a short limit of their own, so a stopped daemon costs a late answer, never a
// frozen main thread. There is no per-application permission here: a service that answers means
// `authorized`, none on the bus means `denied`.
class FreedesktopNotifications final : public Notifications {
public:
    struct Options {
        std::string appName = "Nocturo";
        // The bus name of the notification service.
        std::string service = "org.freedesktop.Notifications";
        // How long a call may go unanswered before it counts as no service.
        int callTimeoutMs = 5000;
        // The session bus at each call; Qt's default connection when none is given.
        std::function<QDBusConnection()> bus;
    };

    FreedesktopNotifications();
    explicit FreedesktopNotifications(Options options);

    async::Task<Authorization> authorization() override;
    async::Task<bool> requestAuthorization() override;
    async::Task<void> add(std::string identifier, Content content) override;

    // The service's id of the notification last shown under `identifier`.
    std::optional<std::uint32_t> shownId(const std::string& identifier) const;

private:
    QDBusConnection bus() const;

    Options options_;
    // The service's id of the last notification shown under each identifier, so a repeat replaces it.
    std::map<std::string, std::uint32_t> shown_;
};

} // namespace nocturo::platform
