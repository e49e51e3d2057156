/*
 * Tracks the seconds since the user's last input by polling a session D-Bus service on a timer.
 * Only the Mutter idle monitor has an endpoint here; for every other source nothing is polled and
 * seconds() stays empty. The Poller owns the timer and a context object that scopes the timer slot
 * and every pending-call watcher, so destroying it stops all callbacks. Each answer replaces the
 * stored value, and a failed or malformed one leaves it empty.
 */
#include "platform/linux/SessionIdleTime.h"

#include "platform/linux/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QTimer>

namespace nocturo::platform {

namespace {

struct Endpoint {
    const char* service;
    const char* path;
    const char* interface;
    const char* method;
};

// The single mapping from a source to a bus method; asksBus and the constructor both depend on it.
std::optional<Endpoint> endpointOf(Session::IdleSource source)
{
    switch (source) {
    case Session::IdleSource::mutterIdleMonitor:
        return Endpoint { "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
            "org.gnome.Mutter.IdleMonitor", "GetIdletime" };
    case Session::IdleSource::xScreenSaver:
    case Session::IdleSource::waylandIdleNotifier:
    case Session::IdleSource::none:
        break;
    }
    return std::nullopt;
}

// Milliseconds, as a 64-bit count.
std::optional<double> secondsOf(const QDBusMessage& reply)
{
    // Error replies, and replies that do not carry exactly one argument, give nothing.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return std::nullopt;
    }
    const QVariant value = reply.arguments().front();
    switch (value.metaType().id()) {
    // 90500 ms gives 90.5 seconds; any other argument type gives nothing.
    case QMetaType::ULongLong:
        return double(value.toULongLong()) / 1000.0;
    default:
        return std::nullopt;
    }
}

} // namespace

struct SessionIdleTime::Poller {
    std::optional<Endpoint> endpoint;
    QString service;
    std::optional<double> seconds;
    bool asking = false;
    QTimer timer;
    QObject context;

    void ask()
    {
        auto bus = sessionBus();
        // asking keeps calls from piling up when replies come slower than the timer's interval.
        // sessionBus() is fetched on each poll, so a lost bus is connected again.
        if (asking || !endpoint || !bus.isConnected()) {
            return;
        }
        asking = true;
        const auto call
            = QDBusMessage::createMethodCall(service, endpoint->path, endpoint->interface, endpoint->method);
        // The watcher is a child of context, so a reply still pending when the Poller is destroyed
        // is dropped with it.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), &context);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, &context, [this](QDBusPendingCallWatcher* w) {
                seconds = secondsOf(w->reply());
                asking = false;
                w->deleteLater();
            });
    }
};

SessionIdleTime::SessionIdleTime(Session::IdleSource source, Options options)
    : poller_(std::make_unique<Poller>())
{
    poller_->endpoint = endpointOf(source);
    if (!poller_->endpoint) {
        return;
    }
    poller_->service
        = QString::fromStdString(options.service.empty() ? poller_->endpoint->service : options.service);
    QObject::connect(
        &poller_->timer, &QTimer::timeout, &poller_->context, [self = poller_.get()] { self->ask(); });
    poller_->timer.start(options.intervalMs);
    // The first poll goes out at once instead of one interval later, but its answer arrives
    // asynchronously, so seconds() stays empty until then.
    poller_->ask();
}

SessionIdleTime::~SessionIdleTime() = default;

bool SessionIdleTime::asksBus(Session::IdleSource source)
{
    return endpointOf(source).has_value();
}

std::optional<double> SessionIdleTime::seconds() const
{
    return poller_->seconds;
}

} // namespace nocturo::platform
