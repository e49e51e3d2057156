#include "platform/linux/DesktopStrategy.h"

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

// A desktop whose shell tells of the window in front over the session bus: GNOME Shell through Nocturo's
// extension (clicks elsewhere too), with the idle time from Mutter's idle monitor; Plasma through a KWin
// script, with the compositor's idle notifications. The idle time is asked from the start, so its first
// answer is in before the first effect needs it.
template <class Idle> class ShellDesktop final : public DesktopStrategy {
public:
    template <class... IdleArguments>
    ShellDesktop(CompositorFrontWindow::Compositor compositor, const std::function<void()>& elsewhere,
        IdleArguments... idle)
        : idle_(idle...)
        , front_(compositor, { elsewhere, elsewhere })
    {
    }
    Capabilities capabilities() const override { return { .xSeesOnlyXPrograms = true }; }
    std::optional<double> secondsSinceInput() const override { return idle_.seconds(); }
    std::optional<bool> frontFillsScreen() const override { return front_.fillsScreen(); }
    bool reportsActivations() const override { return front_.reportsActivations(); }

private:
    Idle idle_;
    CompositorFrontWindow front_;
};

// sway and the other wlroots compositors: idle notifications and the toplevel list (activations and
// full screen, no clicks).
class WlrootsDesktop final : public DesktopStrategy {
public:
    explicit WlrootsDesktop(const std::function<void()>& elsewhere)
        : toplevels_(elsewhere)
    {
    }
    Capabilities capabilities() const override { return { .xSeesOnlyXPrograms = true }; }
    std::optional<double> secondsSinceInput() const override { return idle_.seconds(); }
    std::optional<bool> frontFillsScreen() const override { return toplevels_.fillsScreen(); }
    bool reportsActivations() const override { return toplevels_.available(); }

private:
    WaylandIdleTime idle_;
    ForeignToplevels toplevels_;
};

} // namespace

std::unique_ptr<DesktopStrategy> DesktopStrategy::make(
    Session::Strategy strategy, std::function<void()> elsewhere)
{
    switch (strategy) {
    case Session::Strategy::x11:
        return std::make_unique<X11Desktop>();
    case Session::Strategy::gnome:
        return std::make_unique<ShellDesktop<SessionIdleTime>>(
            CompositorFrontWindow::Compositor::gnomeShell, elsewhere, Session::IdleSource::mutterIdleMonitor);
    case Session::Strategy::plasma:
        return std::make_unique<ShellDesktop<WaylandIdleTime>>(
            CompositorFrontWindow::Compositor::kwin, elsewhere);
    case Session::Strategy::wlroots:
        return std::make_unique<WlrootsDesktop>(elsewhere);
    case Session::Strategy::unknown:
        break;
    }
    return std::make_unique<UnknownDesktop>();
}

} // namespace nocturo::platform
