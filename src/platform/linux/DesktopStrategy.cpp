#include "platform/linux/DesktopStrategy.h"

#include <optional>

#include "platform/linux/CompositorFrontWindow.h"
#include "platform/linux/SessionIdleTime.h"
#include "platform/linux/wayland/ForeignToplevels.h"
#include "platform/linux/wayland/WaylandIdleTime.h"

namespace nocturo::platform {

namespace {

// The X server answers everything; nothing is asked of anyone else.
class X11Desktop final : public DesktopStrategy {
public:
    Capabilities capabilities() const override { return { .xIdleTime = true, .xHearsAllInput = true }; }
};

// No session that says what it is: every answer is the quiet one.
class UnknownDesktop final : public DesktopStrategy {
public:
    Capabilities capabilities() const override { return {}; }
};

// The idle time as the compositor tells it, from the source the session names; asked from the start, so
// its first answer is in before the first effect needs it. X's own source is read with the X server.
class CompositorIdle final {
public:
    explicit CompositorIdle(Session::IdleSource source)
    {
        switch (source) {
        case Session::IdleSource::mutterIdleMonitor:
            bus_.emplace(source);
            break;
        case Session::IdleSource::waylandIdleNotifier:
            wayland_.emplace();
            break;
        case Session::IdleSource::xScreenSaver:
        case Session::IdleSource::none:
            break;
        }
    }

    std::optional<double> seconds() const
    {
        if (bus_) {
            return bus_->seconds();
        }
        return wayland_ ? wayland_->seconds() : std::nullopt;
    }

private:
    std::optional<SessionIdleTime> bus_;
    std::optional<WaylandIdleTime> wayland_;
};

// A desktop whose shell tells of the window in front over the session bus: GNOME Shell through Nocturo's
// extension (clicks elsewhere too), with the idle time from Mutter's idle monitor; Plasma through a KWin
// script, with the compositor's idle notifications.
class ShellDesktop final : public DesktopStrategy {
public:
    ShellDesktop(CompositorFrontWindow::Compositor compositor, const std::function<void()>& elsewhere,
        Session::IdleSource idle)
        : idle_(idle)
        , front_(compositor, { elsewhere, elsewhere })
    {
    }
    Capabilities capabilities() const override { return { .xSeesOnlyXPrograms = true }; }
    std::optional<double> secondsSinceInput() const override { return idle_.seconds(); }
    std::optional<bool> frontFillsScreen() const override { return front_.fillsScreen(); }
    bool reportsActivations() const override { return front_.reportsActivations(); }

private:
    CompositorIdle idle_;
    CompositorFrontWindow front_;
};

// sway and the other wlroots compositors: idle notifications and the toplevel list (activations and
// full screen, no clicks).
class WlrootsDesktop final : public DesktopStrategy {
public:
    WlrootsDesktop(const std::function<void()>& elsewhere, Session::IdleSource idle)
        : idle_(idle)
        , toplevels_(elsewhere)
    {
    }
    Capabilities capabilities() const override { return { .xSeesOnlyXPrograms = true }; }
    std::optional<double> secondsSinceInput() const override { return idle_.seconds(); }
    std::optional<bool> frontFillsScreen() const override { return toplevels_.fillsScreen(); }
    bool reportsActivations() const override { return toplevels_.available(); }

private:
    CompositorIdle idle_;
    ForeignToplevels toplevels_;
};

} // namespace

std::unique_ptr<DesktopStrategy> DesktopStrategy::make(
    const Session& session, std::function<void()> elsewhere)
{
    switch (session.strategy()) {
    case Session::Strategy::x11:
        return std::make_unique<X11Desktop>();
    case Session::Strategy::gnome:
        return std::make_unique<ShellDesktop>(
            CompositorFrontWindow::Compositor::gnomeShell, elsewhere, session.idleSource());
    case Session::Strategy::plasma:
        return std::make_unique<ShellDesktop>(
            CompositorFrontWindow::Compositor::kwin, elsewhere, session.idleSource());
    case Session::Strategy::wlroots:
        return std::make_unique<WlrootsDesktop>(elsewhere, session.idleSource());
    case Session::Strategy::unknown:
        break;
    }
    return std::make_unique<UnknownDesktop>();
}

} // namespace nocturo::platform
