// nocturo-callback: started by the desktop for "duskward:" links (one URL argument). Hands the URL to
// the running application over its private callback socket and exits. Prints nothing.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/CallbackSocket.h"

namespace {

constexpr int delivered = 0;
constexpr int badUsage = 64; // sysexits: EX_USAGE
constexpr int noListener = 69; // sysexits: EX_UNAVAILABLE

} // namespace

int main(int argc, char** argv)
{
    using nocturo::platform::CallbackSocket;
    if (argc != 2 || !CallbackSocket::accepts(argv[1], "duskward")) {
        return badUsage;
    }
    const auto path = CallbackSocket::path();
    sockaddr_un address {};
    if (!path || path->size() >= sizeof(address.sun_path)) {
        return noListener;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return noListener;
    }
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
        && CallbackSocket::sendAll(fd, std::string(argv[1]) + "\n");
    ::close(fd);
    return ok ? delivered : noListener;
}
