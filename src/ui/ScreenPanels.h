#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "async/Published.h"
#include "platform/Screens.h"
#include "ui/View.h"

namespace nocturo::ui {

// A borderless, transparent window on the desktop that never activates the application nor takes the
// keyboard focus, shows on every workspace and is skipped by window cycling. Main thread only.
class ScreenPanel {
public:
    virtual ~ScreenPanel() = default;

    // Its frame in desktop coordinates (see platform::Point).
    virtual platform::Rect frame() const = 0;
    virtual void moveTo(platform::Point origin) = 0;
    // While set, clicks fall through to the windows beneath.
    virtual bool ignoresMouse() const = 0;
    virtual void setIgnoresMouse(bool ignores) = 0;
    // Where it still takes clicks while it ignores the mouse (panel coordinates from its top-left), on
    // desktops that hand a click to the window beneath before the application can see the pointer
    // (Wayland compositors): there the pointer must reach the panel to be followed at all.
    virtual void setMouseArea(std::optional<platform::Rect> area) { (void)area; }
    // Where the desktop closes a panel of its own accord (a compositor that closes one covering a screen
    // at a click anywhere, which it tells the application of no other way), `closed` is called then,
    // with the panel already off screen.
    virtual void setClosedByDesktop(std::function<void()> closed) { (void)closed; }
    // Calls `shown` once, when the desktop first has the panel on screen: at once when it already has,
    // or where the panel cannot tell.
    virtual void whenShown(std::function<void()> shown)
    {
        if (shown) {
            shown();
        }
    }
    // Puts it directly below `other` (which shares its level).
    virtual void orderBelow(const ScreenPanel& other) = 0;
    // Takes it off screen at once; later calls do nothing.
    virtual void close() = 0;
    // Fades it out over `seconds`, then closes it and calls `done`.
    virtual void fadeOut(double seconds, std::function<void()> done) = 0;
    virtual bool isOpen() const = 0;
};

class ScreenPanels {
public:
    enum class Level {
        floating, // above ordinary windows
        aboveDock, // above docks and panels of the desktop too
    };

    virtual ~ScreenPanels() = default;

    // Puts a panel of `frame` in front at once, drawing `body`, which is built again after every
    // change announced by one of `observed` (each must outlive the panel).
    virtual std::shared_ptr<ScreenPanel> show(std::function<View()> body,
        std::vector<async::Observable*> observed, platform::Rect frame, Level level, bool ignoresMouse)
        = 0;
};

} // namespace nocturo::ui
