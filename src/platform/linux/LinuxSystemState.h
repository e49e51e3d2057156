#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/SystemState.h"
#include "platform/linux/CompositorFrontWindow.h"
#include "platform/linux/Session.h"
#include "platform/linux/SessionIdleTime.h"
#include "platform/linux/wayland/ForeignToplevels.h"
#include "platform/linux/wayland/WaylandIdleTime.h"

namespace nocturo::platform {

// The user's state on an X11 desktop: idle time from the screen-saver extension, the front
// application and the window list from the window manager's hints, clicks anywhere from raw input
// events, and the lock state asked afresh of the session's screen saver and the login manager over
// D-Bus; Reduce Motion is the desktop's animations switch turned off. Without an X server
// every answer is the quiet one and monitors are refused. In a Wayland session X sees only the
// programs that go through Xwayland: the window in front, activations and clicks elsewhere come from
// the compositor where it tells them (KWin; GNOME Shell with Nocturo's extension; a wlroots
// compositor's toplevel list); a front window nobody tells of counts as no full-screen application.
class X11SystemState final : public SystemState {
public:
    struct Options {
        int lockAnswerMs = 1000; // how long a lock question waits for the desktop
        // Where the pointer is while it is over one of the application's own native Wayland surfaces,
        // which X does not see.
        std::function<std::optional<Point>()> pointerOnOwnSurfaces;
    };

    explicit X11SystemState(Options options);
    X11SystemState()
        : X11SystemState(Options {})
    {
    }
    ~X11SystemState() override;
    X11SystemState(const X11SystemState&) = delete;
    X11SystemState& operator=(const X11SystemState&) = delete;

    bool reduceMotion() const override;
    double secondsSinceInput() const override;
    void askScreenLocked(std::function<void(bool)> answer) override;
    std::optional<std::int32_t> frontmostProcess() const override;
    std::optional<std::vector<Window>> windows() const override;
    std::optional<bool> frontFillsScreen() const override;
    Point pointer() const override;
    // In an X11 session: raw motion events, asked of the server only while someone waits for a move.
    Monitor monitorPointerMotion(std::function<void()> moved) override;
    Monitor monitorMouseDowns(bool global, std::function<void()> handler) override;
    Monitor monitorEscape(std::function<void()> handler) override;

private:
    Options options_;
    Session session_;
    // X's idle time only where X is the session: Xwayland's counts X clients' input alone. A session's
    // own service is asked from the start, so its first answer is in before the first effect needs it.
    Session::IdleSource idleSource_;
    std::unique_ptr<SessionIdleTime> sessionIdle_;
    std::unique_ptr<WaylandIdleTime> waylandIdle_;
    // The compositor's own word on the window in front, native Wayland windows included (Plasma, and
    // GNOME with Nocturo's extension), and on clicks elsewhere (GNOME).
    std::unique_ptr<CompositorFrontWindow> compositorFront_;
    // The same from a wlroots compositor's toplevel list (activations and full screen, no clicks).
    std::unique_ptr<ForeignToplevels> toplevels_;
    struct X;
    // Connected on first use: nothing on the way to the first poll needs the display's state.
    X& x() const;
    mutable std::unique_ptr<X> x_;
};

} // namespace nocturo::platform
