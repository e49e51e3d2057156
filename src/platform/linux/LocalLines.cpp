#include "platform/linux/LocalLines.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace nocturo::platform {

std::unique_ptr<QLocalServer> LocalLines::listen(
    const std::string& path, std::function<void(QLocalSocket* socket)> onConnection)
{
    const auto name = QString::fromStdString(path);
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        return nullptr;
    }
    QLocalServer* listening = server.get();
    QObject::connect(listening, &QLocalServer::newConnection, listening,
        [listening, onConnection = std::move(onConnection)] {
            while (listening->hasPendingConnections()) {
                QLocalSocket* socket = listening->nextPendingConnection();
                if (!peerIsThisUser(*socket)) {
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                onConnection(socket);
            }
        });
    return server;
}

bool LocalLines::peerIsThisUser(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == ::geteuid();
}

void LocalLines::readOne(QLocalSocket* socket, std::size_t maxBytes, int timeoutMs,
    std::function<void(const std::string& line)> onLine)
{
    auto buffer = std::make_shared<std::string>();
    QPointer<QLocalSocket> guard(socket);
    // A peer that has not sent its line by then is dropped, so a stalled writer cannot hold a slot.
    QTimer::singleShot(timeoutMs, socket, [guard] {
        if (guard) {
            guard->abort();
        }
    });
    QObject::connect(
        socket, &QLocalSocket::readyRead, socket, [socket, buffer, maxBytes, onLine = std::move(onLine)] {
            const auto room = maxBytes + 2 - std::min(buffer->size(), maxBytes + 1);
            const QByteArray chunk = socket->read(static_cast<qint64>(room));
            buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
            const auto newline = buffer->find('\n');
            if (newline != std::string::npos) {
                const std::string line = buffer->substr(0, newline);
                const auto deliver = onLine; // the call may end whatever owns this connection
                socket->abort();
                deliver(line);
            } else if (buffer->size() > maxBytes) {
                socket->abort();
            }
        });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace nocturo::platform
