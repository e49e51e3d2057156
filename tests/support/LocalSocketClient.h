#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace nocturo::test {

// Connects to a local stream socket and writes `bytes` without waiting for the reader, as any local
// program could; what does not fit the socket's buffer is dropped. Keeps the connection open with only
// its writing side shut, so a test can see when the reader hangs up; -1 when nothing was delivered.
inline int sendAndKeepOpen(const std::string& path, const std::string& bytes)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    bool delivered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    for (std::size_t sent = 0; delivered && sent < bytes.size();) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            delivered = sent > 0;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    if (!delivered) {
        ::close(fd);
        return -1;
    }
    ::shutdown(fd, SHUT_WR);
    return fd;
}

// Whether the reader has closed its end of a connection it never writes to.
inline bool readerHungUp(int fd)
{
    pollfd watch { fd, POLLIN, 0 };
    return ::poll(&watch, 1, 0) > 0;
}

// As sendAndKeepOpen, closing the connection at once; false when nothing was delivered.
inline bool sendWithoutWaiting(const std::string& path, const std::string& bytes)
{
    const int fd = sendAndKeepOpen(path, bytes);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

} // namespace nocturo::test
