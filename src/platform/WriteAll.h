#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace nocturo::platform {

// Writes all `size` bytes to `fd`, going on after interruptions and short writes; false on any error.
inline bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace nocturo::platform
