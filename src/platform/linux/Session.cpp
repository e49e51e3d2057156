#include "platform/linux/Session.h"

#include <cstdlib>
#include <sstream>

#include "base/Text.h"

namespace nocturo::platform {

namespace {

// XDG_CURRENT_DESKTOP is a colon-separated list, most specific first (e.g. "ubuntu:GNOME").
Session::Desktop desktopOf(const std::string& list)
{
    std::istringstream names(base::lowercased(list));
    for (std::string name; std::getline(names, name, ':');) {
        if (name == "gnome") {
            return Session::Desktop::gnome;
        }
        if (name == "kde") {
            return Session::Desktop::kde;
        }
    }
    return Session::Desktop::other;
}

} // namespace

Session Session::from(const std::function<std::optional<std::string>(const char*)>& variable)
{
    const auto set = [&](const char* name) {
        const auto value = variable(name);
        return value && !value->empty();
    };
    Session session;
    session.xServer = set("DISPLAY");
    session.waylandServer = set("WAYLAND_DISPLAY");
    const std::string type = base::lowercased(variable("XDG_SESSION_TYPE").value_or(""));
    if (type == "wayland") {
        session.kind = Kind::wayland;
    } else if (type == "x11") {
        session.kind = Kind::x11;
    } else if (session.waylandServer) {
        // No login manager said (a nested or hand-started session): a Wayland socket wins over
        // DISPLAY, which is then Xwayland's.
        session.kind = Kind::wayland;
    } else if (session.xServer) {
        session.kind = Kind::x11;
    }
    session.desktop = desktopOf(variable("XDG_CURRENT_DESKTOP").value_or(""));
    return session;
}

Session Session::current()
{
    return from([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

std::optional<std::string> Session::platformPlugin() const
{
    // The panels rely on what X gives every client: a fixed position, kept above, on every
    // workspace, out of the taskbar, never focused, and an input shape for click-through. Qt's
    // Wayland windows are ordinary toplevels with none of that, so Xwayland serves the panels
    // wherever the session offers it; the answers X cannot give for a Wayland session come from
    // the session's own services (see idleSource).
    if (xServer) {
        return "xcb";
    }
    if (kind == Kind::wayland) {
        return "wayland";
    }
    return std::nullopt;
}

Session::Strategy Session::strategy() const
{
    switch (kind) {
    case Kind::x11:
        return Strategy::x11;
    case Kind::wayland:
        switch (desktop) {
        case Desktop::gnome:
            return Strategy::gnome;
        case Desktop::kde:
            return Strategy::plasma;
        case Desktop::other:
            // Any other compositor is asked the wlroots compositors' way.
            return Strategy::wlroots;
        }
        break;
    case Kind::unknown:
        break;
    }
    return Strategy::unknown;
}

Session::IdleSource Session::idleSource() const
{
    switch (strategy()) {
    case Strategy::x11:
        return IdleSource::xScreenSaver;
    // In a Wayland session Xwayland's idle time counts only X clients' input: never used there.
    case Strategy::gnome:
        // Mutter has no idle notifications.
        return IdleSource::mutterIdleMonitor;
    case Strategy::plasma:
        // Plasma's screen saver answers "not supported" on Wayland.
    case Strategy::wlroots:
        return IdleSource::waylandIdleNotifier;
    case Strategy::unknown:
        break;
    }
    return IdleSource::none;
}

Session::TrayProtocol Session::trayProtocol() const
{
    // GNOME's tray extension activates a StatusNotifierItem on a double click, while it passes every
    // click on to the X tray icons it also shows.
    if (desktop == Desktop::gnome && xServer) {
        return TrayProtocol::xembed;
    }
    return TrayProtocol::statusNotifierItem;
}

bool Session::fullScreenHidesBars() const
{
    return desktop == Desktop::gnome;
}

bool Session::keyboardOnlyToManagedWindows() const
{
    // GNOME's and Plasma's compositors.
    return desktop != Desktop::other;
}

} // namespace nocturo::platform
