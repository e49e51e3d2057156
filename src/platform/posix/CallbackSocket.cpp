/*
 * Locates the sign-in socket under the runtime directory, makes its folder private to the user,
 * screens callback text and writes data out in full.
 */
#include "platform/posix/CallbackSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace nocturo::platform {

std::optional<std::string> CallbackSocket::directory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        return std::nullopt;
    }
    std::string dir(runtime);
    // Trailing slashes go, but a lone "/" stays: "/run/user/1000//" gives
    // "/run/user/1000/nocturo".
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir + "/nocturo";
}

std::optional<std::string> CallbackSocket::path()
{
    if (auto dir = directory()) {
        return path(*dir);
    }
    return std::nullopt;
}

std::string CallbackSocket::path(const std::string& directory)
{
    return directory + "/sign-in.sock";
}

bool CallbackSocket::preparePrivateDirectory(const std::string& directory)
{
    // An existing entry falls through to the checks below.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info { };
    // lstat does not follow links, so a link to a directory fails S_ISDIR and is refused.
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

bool CallbackSocket::accepts(std::string_view text, std::string_view scheme)
{
    // The text must be longer than the scheme and its colon: "app:" fails, "app:x" passes.
    if (scheme.empty() || text.size() <= scheme.size() + 1 || text.size() > maxUrlBytes
        || text.substr(0, scheme.size()) != scheme || text[scheme.size()] != ':') {
        return false;
    }
    for (const char c : text) {
        // Refuses spaces and control bytes, and bytes above 127 whether char is signed or not.
        if (c < '!' || c > '~') {
            return false;
        }
    }
    return true;
}

bool CallbackSocket::sendAll(int fd, std::string_view data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte send counts as failure, so the loop cannot spin.
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace nocturo::platform
