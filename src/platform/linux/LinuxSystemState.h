#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/SystemState.h"
#include "platform/linux/DesktopStrategy.h"

namespace nocturo::platform {

// The user's state on a Linux desktop: idle time from the screen-saver extension, the front
// application and the window list from the window manager's hints, clicks anywhere from raw input
// events, and the lock state asked afresh of the session's screen saver and the login manager over
// D-Bus; Reduce Motion is the desktop's animations switch turned off. Without an X server
// every answer is the quiet one and monitors are refused. In a Wayland session X sees only the
// programs that go through Xwayland: the idle time, the window in front, activations and clicks
// elsewhere come from the compositor where it tells them (the session's desktop strategy: GNOME Shell
// with Nocturo's extension, KWin, a wlroots compositor's toplevel list); a front window nobody tells of
// counts as no full-screen application.
class LinuxSystemState final : public SystemState {
public:
    struct Options {
        int lockAnswerMs = 1000; // how long a lock question waits for the desktop
        // Where the pointer is while it is over one of the application's own native Wayland surfaces,
        // which X does not see.
        std::function<std::optional<Point>()> pointerOnOwnSurfaces;
    };

    explicit LinuxSystemState(Options options);
    LinuxSystemState()
        : LinuxSystemState(Options {})
    {
    }
    ~LinuxSystemState() override;
    LinuxSystemState(const LinuxSystemState&) = delete;
    LinuxSystemState& operator=(const LinuxSystemState&) = delete;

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
    std::unique_ptr<DesktopStrategy> desktop_;
    DesktopStrategy::Capabilities can_;
    struct XServer;
    // Connected on first use: nothing on the way to the first poll needs the display's state.
    XServer& xServer() const;
    mutable std::unique_ptr<XServer> xServer_;
};

} // namespace nocturo::platform
