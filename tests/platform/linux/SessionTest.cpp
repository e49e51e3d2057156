/*
 * Checks how Session::from classifies a login session from its environment variables: display
 * kind, desktop, Qt platform plugin, idle source, desktop strategy, tray protocol and two
 * window-manager flags. sessionOf feeds each case a fixed map instead of the process environment,
 * so rows do not depend on the machine running them. Each test walks a table of cases in a loop,
 * and SCOPED_TRACE or a streamed label names the row that failed.
 */
#include "platform/linux/Session.h"

#include <map>

#include <gtest/gtest.h>

namespace nocturo::platform {
namespace {

using Kind = Session::Kind;
using Desktop = Session::Desktop;
using Idle = Session::IdleSource;

// Answers a lookup only for names present in the map. An absent name gives nullopt, while a name
// mapped to an empty string gives an engaged empty value, so a row can tell unset from
// set-but-empty.
Session sessionOf(const std::map<std::string, std::string>& environment)
{
    // Session::from is handed the lookup as a callable, so each row supplies its variables through
    // this function.
    return Session::from([&](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional(found->second);
    });
}

TEST(SessionTest, KindDesktopPluginAndIdleSourceFollowTheSession)
{
    // plugin is nullopt where Session is expected to name no platform plugin and leave the choice
    // to Qt.
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        Kind kind;
        Desktop desktop;
        std::optional<std::string> plugin;
        Idle idle;
    };
    // The rows trace precedence. With XDG_SESSION_TYPE=tty, WAYLAND_DISPLAY=wayland-1 and
    // DISPLAY=:2 the kind is wayland, yet the plugin is xcb because an X display is set; only the
    // row with no DISPLAY gets the wayland plugin. "ubuntu:GNOME" still counts as GNOME, and an
    // empty DISPLAY alone yields unknown kind and no idle source.
    const Case cases[] = {
        { "GNOME on Wayland with Xwayland: panels through X, idle from Mutter",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "GNOME" },
                { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":0" } },
            Kind::wayland, Desktop::gnome, "xcb", Idle::mutterIdleMonitor },
        { "a GNOME derivative names GNOME after its own name",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "ubuntu:GNOME" },
                { "DISPLAY", ":1" } },
            Kind::wayland, Desktop::gnome, "xcb", Idle::mutterIdleMonitor },
        { "Plasma on Wayland: idle from the compositor's idle notifications",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "KDE" },
                { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":1" } },
            Kind::wayland, Desktop::kde, "xcb", Idle::waylandIdleNotifier },
        { "Wayland without Xwayland keeps Qt's Wayland windows",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "KDE" },
                { "WAYLAND_DISPLAY", "wayland-0" } },
            Kind::wayland, Desktop::kde, "wayland", Idle::waylandIdleNotifier },
        { "another Wayland desktop: the compositor's idle notifications, never Xwayland's",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "sway" },
                { "WAYLAND_DISPLAY", "wayland-1" }, { "DISPLAY", ":0" } },
            Kind::wayland, Desktop::other, "xcb", Idle::waylandIdleNotifier },
        { "GNOME on X11 reads the X server",
            { { "XDG_SESSION_TYPE", "x11" }, { "XDG_CURRENT_DESKTOP", "GNOME" }, { "DISPLAY", ":0" } },
            Kind::x11, Desktop::gnome, "xcb", Idle::xScreenSaver },
        { "no login manager: a Wayland socket wins over DISPLAY",
            { { "XDG_SESSION_TYPE", "tty" }, { "WAYLAND_DISPLAY", "wayland-1" }, { "DISPLAY", ":2" } },
            Kind::wayland, Desktop::other, "xcb", Idle::waylandIdleNotifier },
        { "no login manager and only DISPLAY is X11", { { "DISPLAY", ":99" }, { "XDG_CURRENT_DESKTOP", "" } },
            Kind::x11, Desktop::other, "xcb", Idle::xScreenSaver },
        { "no display at all leaves Qt's choice", { { "DISPLAY", "" } }, Kind::unknown, Desktop::other,
            std::nullopt, Idle::none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Session session = sessionOf(c.environment);
        EXPECT_EQ(session.kind, c.kind);
        EXPECT_EQ(session.desktop, c.desktop);
        EXPECT_EQ(session.platformPlugin(), c.plugin);
        EXPECT_EQ(session.idleSource(), c.idle);
    }
}

// The strategy depends on kind and desktop together. x11 wins for any desktop, and an unrecognised
// Wayland compositor falls back to wlroots, even one known only from WAYLAND_DISPLAY. An empty map
// gives unknown.
TEST(SessionTest, TheDesktopStrategyFollowsTheSession)
{
    using Strategy = Session::Strategy;
    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
        Strategy strategy;
    } cases[] = {
        { "X11, whichever desktop", { { "XDG_SESSION_TYPE", "x11" }, { "XDG_CURRENT_DESKTOP", "KDE" } },
            Strategy::x11 },
        { "GNOME on Wayland",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "ubuntu:GNOME" } },
            Strategy::gnome },
        { "Plasma on Wayland", { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "KDE" } },
            Strategy::plasma },
        { "sway", { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "sway" } },
            Strategy::wlroots },
        { "another compositor is asked as wlroots ones are", { { "WAYLAND_DISPLAY", "wayland-1" } },
            Strategy::wlroots },
        { "no session at all", {}, Strategy::unknown },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sessionOf(c.environment).strategy(), c.strategy);
    }
}

// Only the GNOME-with-DISPLAY row expects xembed. GNOME without an X server, Plasma and a plain
// X11 desktop all expect StatusNotifierItem.
TEST(SessionTest, TrayProtocolFollowsTheDesktop)
{
    using Tray = Session::TrayProtocol;
    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
        Tray tray;
    } cases[] = {
        { "GNOME with Xwayland: X's tray protocol, whose clicks the tray extension passes on",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "ubuntu:GNOME" },
                { "DISPLAY", ":0" } },
            Tray::xembed },
        { "GNOME without an X server",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "GNOME" } },
            Tray::statusNotifierItem },
        { "Plasma",
            { { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", "KDE" }, { "DISPLAY", ":1" } },
            Tray::statusNotifierItem },
        { "another X11 desktop", { { "DISPLAY", ":99" } }, Tray::statusNotifierItem },
    };
    // There is no SCOPED_TRACE here; the case label rides on the failure message instead.
    for (const auto& c : cases) {
        EXPECT_EQ(sessionOf(c.environment).trayProtocol(), c.tray) << c.what;
    }
}

// All rows are Wayland sessions that differ only in XDG_CURRENT_DESKTOP. Only GNOME hides bars in
// full screen, and only sway lets the keyboard reach unmanaged X windows.
TEST(SessionTest, FullScreenAndTheKeyboardOfXWindowsFollowTheDesktop)
{
    const struct {
        const char* desktop;
        bool hidesBars;
        bool managedOnly;
    } cases[] = { { "ubuntu:GNOME", true, true }, { "KDE", false, true }, { "sway", false, false } };
    for (const auto& c : cases) {
        const Session session
            = sessionOf({ { "XDG_SESSION_TYPE", "wayland" }, { "XDG_CURRENT_DESKTOP", c.desktop } });
        EXPECT_EQ(session.fullScreenHidesBars(), c.hidesBars) << c.desktop;
        EXPECT_EQ(session.keyboardOnlyToManagedWindows(), c.managedOnly) << c.desktop;
    }
}

} // namespace
} // namespace nocturo::platform
