#pragma once

#include "ui/ScreenPanels.h"

namespace nocturo::ui {

// Screen panels as frameless, translucent tool windows that never take focus, kept above ordinary
// windows on every workspace; in a Wayland session whose compositor keeps layer surfaces (Plasma,
// wlroots), a panel is a layer-shell surface instead (see LayerShellPanel). A panel covering a screen
// that ignores the mouse lets every click through to the windows beneath, on every desktop.
class QtScreenPanels final : public ScreenPanels {
public:
    struct Options {
        // The desktop hides its bars for a full-screen window (GNOME): a panel covering a screen covers
        // its work area, drawn as if it covered the whole screen, with the bars over the rest.
        bool belowDesktopBars = false;
    };

    QtScreenPanels() = default;
    explicit QtScreenPanels(Options options)
        : options_(options)
    {
    }

    std::shared_ptr<ScreenPanel> show(std::function<View()> body, std::vector<async::Observable*> observed,
        platform::Rect frame, Level level, bool ignoresMouse) override;

private:
    Options options_ {};
};

} // namespace nocturo::ui
