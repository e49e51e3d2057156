#include "platform/linux/SecretSearch.h"

#include "platform/linux/SessionBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>

namespace nocturo::platform {

void nothingMatches(const SecretStore::Query& query, int timeoutMs, std::function<void(bool)> answer)
{
    if (QCoreApplication::instance() == nullptr) {
        answer(false);
        return;
    }
    static const QMetaType attributesType = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(attributesType);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("service"), QString::fromStdString(query.service));
    attributes.insert(QStringLiteral("account"), QString::fromStdString(query.account));
    call << QVariant::fromValue(attributes);
    auto* watcher = new QDBusPendingCallWatcher(sessionBus().asyncCall(call, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *finished;
            answer(!reply.isError() && reply.argumentAt<0>().isEmpty() && reply.argumentAt<1>().isEmpty());
        });
}

} // namespace nocturo::platform
