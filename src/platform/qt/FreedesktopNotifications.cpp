/*
 * Talks to a freedesktop notification service over D-Bus. Each operation builds a method call on
 * the configured service, awaits it through callAsync, and reads the reply. authorization counts
 * any normal reply to GetServerInformation as permission. add sends Notify with the id last
 * returned for the same identifier, so the service replaces that notification instead of stacking
 * a new one. The identifier-to-id map lives only in this object.
 */
#include "platform/qt/FreedesktopNotifications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QVariantMap>

#include <exception>
#include <utility>

#include "async/Continuation.h"

namespace nocturo::platform {
namespace {

constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";

// Sends one method call and yields its reply (an error reply included) on a later turn.
async::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage message, int timeoutMs)
{
    // The finished handler resumes the continuation with whatever reply came back, error replies
    // included. The returned cancel function drops the watcher if it still exists and fails the
    // continuation with a CancellationError.
    auto send = [&bus, &message, timeoutMs](async::Continuation<QDBusMessage> done) -> async::CancelFunction {
        // A call on a connection that could not be made would never be answered.
        const QDBusPendingCall pending = bus.isConnected()
            ? bus.asyncCall(message, timeoutMs)
            : QDBusPendingCall::fromError(QDBusError(QDBusError::Disconnected, "no session bus"));
        // QPointer lets the cancel function see that the watcher was already deleted after
        // finishing.
        QPointer<QDBusPendingCallWatcher> watcher = new QDBusPendingCallWatcher(pending);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, [done](QDBusPendingCallWatcher* w) mutable {
                done.resume(w->reply());
                w->deleteLater();
            });
        return [done, watcher]() mutable {
            if (watcher) {
                watcher->deleteLater();
            }
            done.fail(std::make_exception_ptr(async::CancellationError()));
        };
    };
    co_return co_await async::awaitCallback<QDBusMessage>(send);
}

QDBusMessage methodCall(const std::string& service, const char* method)
{
    return QDBusMessage::createMethodCall(QString::fromStdString(service), path, interface, method);
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications()
    : FreedesktopNotifications(Options {})
{
}

FreedesktopNotifications::FreedesktopNotifications(Options options)
    : options_(std::move(options))
{
}

QDBusConnection FreedesktopNotifications::bus() const
{
    return options_.bus ? options_.bus() : QDBusConnection::sessionBus();
}

async::Task<Notifications::Authorization> FreedesktopNotifications::authorization()
{
    const QDBusMessage reply = co_await callAsync(
        bus(), methodCall(options_.service, "GetServerInformation"), options_.callTimeoutMs);
    // An error reply counts as denied, and that includes the call timing out or no service being
    // on the bus.
    co_return reply.type() == QDBusMessage::ReplyMessage ? Authorization::authorized : Authorization::denied;
}

async::Task<bool> FreedesktopNotifications::requestAuthorization()
{
    // Nothing to ask: whoever runs a notification service has allowed notifications.
    co_return co_await authorization() == Authorization::authorized;
}

async::Task<void> FreedesktopNotifications::add(std::string identifier, Content content)
{
    const auto previous = shown_.find(identifier);
    // Zero asks the service for a new notification; a stored id asks it to replace the one shown
    // before.
    const std::uint32_t replaces = previous == shown_.end() ? 0 : previous->second;

    QDBusMessage call = methodCall(options_.service, "Notify");
    QVariantMap hints;
    hints.insert("suppress-sound", true);
    // Notify's arguments in order: application name, id to replace, empty icon, summary, body, no
    // actions, hints, and -1 to leave the expiry to the server.
    call << QString::fromStdString(options_.appName) << replaces << QString()
         << QString::fromStdString(content.title) << QString::fromStdString(content.body) << QStringList()
         << hints << qint32(-1);

    const QDBusMessage reply = co_await callAsync(bus(), std::move(call), options_.callTimeoutMs);
    // A reply without arguments has no id to remember, so it fails like an error reply and shown_
    // is left unchanged.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        throw Error(reply.errorMessage().isEmpty() ? "the notification service did not answer"
                                                   : reply.errorMessage().toStdString());
    }
    // The first reply argument is the id the service assigned, kept for the next add with this
    // identifier.
    shown_[identifier] = reply.arguments().front().toUInt();
}

std::optional<std::uint32_t> FreedesktopNotifications::shownId(const std::string& identifier) const
{
    const auto found = shown_.find(identifier);
    return found == shown_.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
}

} // namespace nocturo::platform
