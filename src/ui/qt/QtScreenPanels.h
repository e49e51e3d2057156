#pragma once

#include "ui/ScreenPanels.h"

namespace nocturo::ui {

// Screen panels as frameless, translucent tool windows that never take focus, kept above ordinary
// windows on every workspace; in a Wayland session whose compositor keeps layer surfaces (Plasma,
// wlroots), a panel over part of a screen is a layer-shell surface instead (see LayerShellPanel).
class QtScreenPanels final : public ScreenPanels {
public:
    QtScreenPanels() = default;
    // `hearsNativeClicks` tells whether a click on a native Wayland window reaches the application's
    // mouse-down monitors now: then a panel covering a screen that ignores the mouse lets clicks through
    // to such windows too, as it does on X.
    explicit QtScreenPanels(std::function<bool()> hearsNativeClicks)
        : hearsNativeClicks_(std::move(hearsNativeClicks))
    {
    }

    std::shared_ptr<ScreenPanel> show(std::function<View()> body, std::vector<async::Observable*> observed,
        platform::Rect frame, Level level, bool ignoresMouse) override;

private:
    std::function<bool()> hearsNativeClicks_;
};

} // namespace nocturo::ui
