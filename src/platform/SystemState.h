#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Screens.h"

namespace nocturo::platform {

// What the desktop tells about the user and the windows on screen. Main thread only; every answer
// is read at the moment of the call and never blocks (the lock state is asked for and comes back).
class SystemState {
public:
    // One window on screen, as the window list tells it; any part may be unreadable.
    struct Window {
        std::optional<std::int32_t> owner; // process id
        std::optional<std::int64_t> layer; // 0 for ordinary application windows
        std::optional<Rect> bounds;
    };

    // Kept alive while the monitor should run; dropping it removes the monitor.
    using Monitor = std::shared_ptr<void>;

    virtual ~SystemState() = default;

    // The Reduce Motion accessibility setting.
    virtual bool reduceMotion() const = 0;
    // Seconds since the last keyboard or pointer input anywhere in the session.
    virtual double secondsSinceInput() const = 0;
    // Asks whether the screen is locked now and calls `answer` once on the main thread: inline when
    // the answer needs no asking, else when the desktop answers or after a short bounded wait. An
    // unreadable or missing answer counts as unlocked.
    virtual void askScreenLocked(std::function<void(bool locked)> answer) = 0;
    // The process id of the application in front, if any.
    virtual std::optional<std::int32_t> frontmostProcess() const = 0;
    // The on-screen windows, front to back; nothing when the list cannot be read.
    virtual std::optional<std::vector<Window>> windows() const = 0;
    // Whether the window in front fills the screen, where the desktop answers that itself rather than
    // through the window list (a Wayland session, whose own windows the list does not show); nothing
    // where the window list and the application in front tell it.
    virtual std::optional<bool> frontFillsScreen() const { return std::nullopt; }
    // Where the pointer is now.
    virtual Point pointer() const = 0;
    // Calls `moved` once on the main thread, at the pointer's next move anywhere on the desktop, so that a
    // still pointer need not be asked after. Nothing where the desktop does not tell: ask `pointer()`.
    virtual Monitor monitorPointerMotion(std::function<void()> moved)
    {
        static_cast<void>(moved);
        return nullptr;
    }
    // Calls `handler` on the main thread for every left or right mouse-down delivered to other
    // applications (`global`) or to this one. Nothing when the desktop refuses the monitor.
    virtual Monitor monitorMouseDowns(bool global, std::function<void()> handler) = 0;
    // Calls `handler` on the main thread for every press of Escape, whichever window has the keyboard;
    // the key still goes there. Nothing where the desktop does not tell.
    virtual Monitor monitorEscape(std::function<void()> handler)
    {
        static_cast<void>(handler);
        return nullptr;
    }
};

} // namespace nocturo::platform
