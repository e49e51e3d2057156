#include "platform/linux/SecretSearch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>

namespace nocturo::platform {

void searchSecrets(const SecretStore::Query& query, int timeoutMs, std::function<void(SecretSearch)> answer)
{
    if (QCoreApplication::instance() == nullptr) {
        answer(SecretSearch::unknown);
        return;
    }
    static const QMetaType attributesType = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(attributesType);
    QDBusMessage call
        = QDBusMessage::createMethodCall(QString::fromLatin1(secretsName), QString::fromLatin1(secretsPath),
            QString::fromLatin1(secretsInterface), QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("service"), QString::fromStdString(query.service));
    attributes.insert(QStringLiteral("account"), QString::fromStdString(query.account));
    call << QVariant::fromValue(attributes);
    // Qt's own connection, which the tray has opened: no second connection made (and waited for) on the
    // way to the first poll. Once its bus has gone it only fails, and the read then goes to libsecret,
    // which finds the bus again.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *finished;
            if (reply.isError()) {
                answer(reply.error().type() == QDBusError::NoReply ? SecretSearch::noAnswer
                                                                   : SecretSearch::unknown);
            } else if (reply.argumentAt<0>().isEmpty() && reply.argumentAt<1>().isEmpty()) {
                answer(SecretSearch::nothing);
            } else {
                answer(SecretSearch::unknown);
            }
        });
}

} // namespace nocturo::platform
