#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <QObject>

class QLocalSocket;
class QSocketNotifier;

namespace nocturo::platform {

// A listening local socket that hands each accepted connection on as a QLocalSocket, its child. A
// failed accept (out of descriptors, say) pauses it for a moment instead of ending it, as a
// QLocalServer would, so a later launch still finds this copy and a sign-in still comes back.
class LocalLineServer final : public QObject {
public:
    LocalLineServer(int descriptor, std::string path, std::function<void(QLocalSocket* socket)> onConnection);
    ~LocalLineServer() override;

    // Stops listening and removes the socket file; connections already handed on stay.
    void close();

private:
    void acceptAll();

    int descriptor_;
    std::string path_;
    std::function<void(QLocalSocket* socket)> onConnection_;
    QSocketNotifier* notifier_ = nullptr;
};

// How our user-private local sockets take requests: one line per connection, from this user only.
struct LocalLines {
    LocalLines() = delete;

    // Listens at `path` in a folder that only this user can enter (a file left there by an earlier
    // process is replaced) and hands over every connection of this user; others are dropped. Nothing
    // when it cannot listen.
    static std::unique_ptr<LocalLineServer> listen(
        const std::string& path, std::function<void(QLocalSocket* socket)> onConnection);

    // Whether the process at the other end of a connected socket runs as this user.
    static bool peerIsThisUser(const QLocalSocket& socket);

    // Hands over the text before the first newline once it has come, after closing the connection. A
    // line longer than maxBytes, or one that has not come within timeoutMs, closes the connection
    // without a call. The socket deletes itself once disconnected.
    static void readOne(QLocalSocket* socket, std::size_t maxBytes, int timeoutMs,
        std::function<void(const std::string& line)> onLine);
};

} // namespace nocturo::platform
