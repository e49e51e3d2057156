/*
 * Serves this user's requests over a local socket. listen() binds a stream socket at a path, gives
 * it owner-only permissions and wraps it in a LocalLineServer, whose socket notifier drains the
 * accept queue each time the descriptor becomes readable. Each accepted connection becomes a
 * QLocalSocket child of the server and reaches the callback only when SO_PEERCRED names this
 * effective user. readOne() then collects one newline-ended line from it, with a size cap and a
 * deadline.
 */
#include "platform/linux/LocalLines.h"

#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace nocturo::platform {

namespace {

// After a failed accept the listener rests this long before it tries again.
constexpr int acceptRetryMs = 250;

} // namespace

LocalLineServer::LocalLineServer(
    int descriptor, std::string path, std::function<void(QLocalSocket* socket)> onConnection)
    : descriptor_(descriptor)
    , path_(std::move(path))
    , onConnection_(std::move(onConnection))
    , notifier_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
{
    // Readable on a listening socket means connections are waiting; acceptAll takes all of them,
    // since the descriptor is non-blocking and reports an empty queue instead of waiting.
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptAll(); });
}

LocalLineServer::~LocalLineServer()
{
    close();
}

void LocalLineServer::close()
{
    // Makes close idempotent, so the destructor does nothing more after an explicit close.
    if (descriptor_ < 0) {
        return;
    }
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // descriptor.
    delete notifier_;
    notifier_ = nullptr;
    ::close(descriptor_);
    descriptor_ = -1;
    ::unlink(path_.c_str());
}

void LocalLineServer::acceptAll()
{
    // Checked on each pass because the callback may close the server; otherwise the loop ends only
    // when accept reports EAGAIN or EWOULDBLOCK, the queue being empty.
    while (descriptor_ >= 0) {
        const int fd = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // An interrupted call, or a connection its client already dropped, says nothing about
            // the next one, so accepting goes on.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the connection stays queued for the next try.
                notifier_->setEnabled(false);
                // The server is the timer's context, so the retry is dropped along with the
                // server; notifier_ is null when close() ran in the meantime.
                QTimer::singleShot(acceptRetryMs, this, [this] {
                    if (notifier_) {
                        notifier_->setEnabled(true);
                        acceptAll();
                    }
                });
            }
            return;
        }
        auto* socket = new QLocalSocket(this);
        // A descriptor Qt cannot adopt, or a peer running as another user, is closed and deleted
        // later, and the loop moves on to the next connection.
        if (!socket->setSocketDescriptor(fd) || !LocalLines::peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        onConnection_(socket);
    }
}

std::unique_ptr<LocalLineServer> LocalLines::listen(
    const std::string& path, std::function<void(QLocalSocket* socket)> onConnection)
{
    sockaddr_un address {};
    // sun_path needs room for the terminating zero as well, so a path of its full length is
    // refused; the memcpy copies that zero too.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // bind would fail on a file left at path, hence the unlink just before.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    // Only this user may connect, whatever the folder allows.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(path.c_str(), S_IRWXU) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        // The bound file is unlinked again, so a failed listen leaves nothing behind at path.
        return nullptr;
    }
    return std::make_unique<LocalLineServer>(fd, path, std::move(onConnection));
}

bool LocalLines::peerIsThisUser(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    // SO_PEERCRED gives the credentials the peer had when it connected; a socket without a
    // descriptor counts as another user.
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
            // The buffer can grow to at most maxBytes + 2 bytes, and min keeps room at least 1:
            // with maxBytes 200 and 150 bytes held, room is 202 - 150 = 52.
            const auto room = maxBytes + 2 - std::min(buffer->size(), maxBytes + 1);
            const QByteArray chunk = socket->read(static_cast<qint64>(room));
            buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
            const auto newline = buffer->find('\n');
            if (newline != std::string::npos) {
                const std::string line = buffer->substr(0, newline);
                const auto deliver = onLine; // the call may end whatever owns this connection
                // Closing before the callback means nothing more is read from this peer.
                socket->abort();
                deliver(line);
            } else if (buffer->size() > maxBytes) {
                socket->abort();
            }
        });
    // The socket is freed through the event loop rather than inside one of its own signal
    // handlers.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace nocturo::platform
