#pragma once

#include "ui/ScreenPanels.h"

namespace nocturo::ui {

// Screen panels as frameless, translucent tool windows that never take focus, kept above ordinary
// windows on every workspace; in a Wayland session whose compositor keeps layer surfaces (Plasma,
// wlroots), a panel over part of a screen is a layer-shell surface instead (see LayerShellPanel).
class QtScreenPanels final : public ScreenPanels {
public:
    // What the application hears of clicks in native Wayland windows, asked when a panel needs it.
    struct Heard {
        // Whether a click on a native window reaches the mouse-down monitors now: then a panel covering
        // a screen that ignores the mouse lets clicks through to such windows too, as it does on X.
        std::function<bool()> nativeClicks;
        // Whether a click inside the native window already in front does too: where it does not, a
        // panel asked to hold the focus takes it, so that such a click moves the focus off it.
        std::function<bool()> clicksInFront;
        // Whether the compositor closes a surface of ours covering a screen at a click anywhere: then
        // such a panel lets every click through where the compositor keeps layer surfaces.
        std::function<bool()> closesCoversAtClicks;
    };

    QtScreenPanels() = default;
    explicit QtScreenPanels(Heard heard)
        : heard_(std::move(heard))
    {
    }

    std::shared_ptr<ScreenPanel> show(std::function<View()> body, std::vector<async::Observable*> observed,
        platform::Rect frame, Level level, bool ignoresMouse) override;

private:
    Heard heard_;
};

} // namespace nocturo::ui
