#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/Session.h"

namespace nocturo::platform {

// What differs between the desktops the application runs on, chosen once from the session. On X11 the
// X server tells everything itself. In a Wayland session X sees only the programs that go through
// Xwayland, and each desktop's compositor tells the rest its own way: GNOME Shell (Mutter's idle
// monitor, Nocturo's Shell extension), Plasma (idle notifications, a KWin script) and the wlroots
// compositors (idle notifications, the toplevel list).
class DesktopStrategy {
public:
    // What the X server answers for the whole session.
    struct Capabilities {
        bool xIdleTime = false; // its idle time is the user's
        bool xHearsAllInput = false; // it hears every move of the pointer and every key
        bool xSeesOnlyXPrograms = false; // Xwayland: the window in front may be a native one it never sees
    };

    // The session's strategy, reading the idle time from the source the session names. `elsewhere` runs on
    // the main thread at each activation of another window and each mouse-down outside this application's
    // windows that the compositor reports.
    static std::unique_ptr<DesktopStrategy> make(const Session& session, std::function<void()> elsewhere);

    virtual ~DesktopStrategy() = default;
    virtual Capabilities capabilities() const = 0;
    // The seconds since the user's last input as the compositor tells them; nothing before its first word,
    // when it cannot tell, and where X tells instead.
    virtual std::optional<double> secondsSinceInput() const { return std::nullopt; }
    // Whether the window in front covers its screen, as the compositor tells; nothing while it has not.
    virtual std::optional<bool> frontFillsScreen() const { return std::nullopt; }
    // Whether the compositor itself reports every turn to another window (of native and X windows alike).
    virtual bool reportsActivations() const { return false; }
};

} // namespace nocturo::platform
