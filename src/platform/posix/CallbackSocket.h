#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nocturo::platform {

// The local channel between the sign-in callback forwarder and the running application: a stream
// socket in a folder of the user's runtime directory that only the user can enter. The forwarder
// writes one URL and a newline; the application listens only while a browser sign-in waits.
struct CallbackSocket {
    CallbackSocket() = delete;

    // Longer input is not a callback of ours; both ends refuse it rather than buffer it.
    static constexpr std::size_t maxUrlBytes = 4096;

    // "$XDG_RUNTIME_DIR/nocturo", or nothing when that variable is unset or not an absolute path.
    static std::optional<std::string> directory();
    // The socket inside directory().
    static std::optional<std::string> path();
    static std::string path(const std::string& directory);

    // Makes the folder with mode 0700 if it is missing. An existing one must be a real directory (not a
    // link) owned by this user; any group or other access bits are taken away. False when it cannot be
    // made private.
    static bool preparePrivateDirectory(const std::string& directory);

    // Whether `text` can be a callback URL of `scheme`: at most maxUrlBytes of printable ASCII without
    // spaces, starting with the scheme (exact case) and ":". The sign-in checks the rest.
    static bool accepts(std::string_view text, std::string_view scheme);

    // Writes all of `data` to a connected socket, without SIGPIPE; false when the peer went away.
    static bool sendAll(int fd, std::string_view data);
};

} // namespace nocturo::platform
