#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nocturo::platform {

// The desktop session the application runs in, read once at start from the session's environment:
// its display server and its desktop. Every platform choice that depends on the session is made
// from here, never by trying a call and seeing it fail.
struct Session {
    enum class Kind { x11, wayland, unknown };
    enum class Desktop { gnome, kde, other };
    // Where the seconds since the user's last input come from.
    enum class IdleSource {
        xScreenSaver, // the X server's screen-saver extension: right only when X is the session
        mutterIdleMonitor, // org.gnome.Mutter.IdleMonitor
        waylandIdleNotifier, // the compositor's ext-idle-notify-v1 (KWin, wlroots)
        none,
    };

    // The desktop strategy the user's state is read with.
    enum class Strategy { x11, gnome, plasma, wlroots, unknown };

    // How the tray icon reaches the desktop's tray.
    enum class TrayProtocol {
        statusNotifierItem, // over D-Bus; Qt falls back to X's tray protocol where no watcher runs
        xembed, // X's tray protocol, through Xwayland in a Wayland session
    };

    Kind kind = Kind::unknown;
    Desktop desktop = Desktop::other;
    bool xServer = false; // an X server (Xwayland in a Wayland session) is reachable through DISPLAY
    bool waylandServer = false; // a Wayland compositor is reachable through WAYLAND_DISPLAY

    // `variable` answers an environment variable's value, nothing when unset.
    static Session from(const std::function<std::optional<std::string>(const char*)>& variable);
    static Session current();

    // The Qt platform plugin to run with; nothing leaves Qt's own choice (no display at all).
    std::optional<std::string> platformPlugin() const;
    Strategy strategy() const;
    IdleSource idleSource() const;
    TrayProtocol trayProtocol() const;
    // Whether a full-screen window hides the desktop's bars (GNOME's top bar): a panel over a whole screen
    // then covers the work area only, the bar staying over the rest.
    bool fullScreenHidesBars() const;
    // Whether the compositor gives the keyboard only to the X windows the window manager manages.
    bool keyboardOnlyToManagedWindows() const;
};

} // namespace nocturo::platform
