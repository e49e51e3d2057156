#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace nocturo::platform {

// The window in front on a wlroots compositor (sway and others), from its toplevel list on the process's
// Wayland connection: which toplevel is activated and whether it is full screen, native Wayland windows
// included. Main thread only.
class ForeignToplevels final {
public:
    // `activated` runs on the main thread each time another toplevel becomes the activated one.
    explicit ForeignToplevels(std::function<void()> activated);
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels&) = delete;
    ForeignToplevels& operator=(const ForeignToplevels&) = delete;

    // Whether the compositor lists its toplevels to us now.
    bool available() const;
    // Whether the activated toplevel is full screen (false while none is activated); nothing while the
    // list is not available.
    std::optional<bool> fillsScreen() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace nocturo::platform
