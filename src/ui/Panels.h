#pragma once

#include <memory>

#include "ui/View.h"

namespace nocturo::ui {

// A floating card on screen.
class Panel {
public:
    virtual ~Panel() = default;
    // Takes the card off screen; later calls do nothing.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// Small borderless cards that float near the menu bar (the tray icon) above other windows, on every
// workspace, without activating the application or taking keyboard focus. Main thread only.
class Panels {
public:
    virtual ~Panels() = default;

    // Shows `content` in a new card of the given size in points (taller when the content needs it).
    virtual std::shared_ptr<Panel> showNearMenuBar(View content, double width, double height) = 0;
};

} // namespace nocturo::ui
