#pragma once

#include <cstddef>
#include <functional>
#include <string>

class QLocalSocket;

namespace nocturo::platform {

// How our user-private local sockets take requests: one line per connection, from this user only.
struct LocalLines {
    LocalLines() = delete;

    // Whether the process at the other end of a connected socket runs as this user.
    static bool peerIsThisUser(const QLocalSocket& socket);

    // Hands over the text before the first newline once it has come, after closing the connection. A
    // line longer than maxBytes, or one that has not come within timeoutMs, closes the connection
    // without a call. The socket deletes itself once disconnected.
    static void readOne(QLocalSocket* socket, std::size_t maxBytes, int timeoutMs,
        std::function<void(const std::string& line)> onLine);
};

} // namespace nocturo::platform
