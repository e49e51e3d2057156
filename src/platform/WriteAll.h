#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>

#include <signal.h>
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

// Beyond a file-size limit the kernel kills the process with SIGXFSZ unless it is ignored; ignored, the
// write fails with EFBIG and the caller removes its temporary file like on any failure. A handler
// someone else installed is left alone.
inline void ignoreFileSizeSignal()
{
    struct ::sigaction current { };
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        std::signal(SIGXFSZ, SIG_IGN);
    }
}

} // namespace nocturo::platform
