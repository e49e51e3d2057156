#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/ScreenPanels.h"

namespace nocturo::ui {

// A screen panel that the Wayland compositor keeps itself, for an application whose windows go through
// Xwayland: a layer-shell surface on the process's one Wayland connection, showing what Qt draws into the
// panel's unmapped window and handing the pointer back to that window. Only a native surface can tell the
// compositor where it takes clicks (its input region); an X window takes them over its whole
// rectangle, whatever its X input shape says. Kept above ordinary windows (below a full-screen one), or
// at the level above docks in the overlay layer, above the desktop's bars and full-screen windows too;
// on every workspace, out of the taskbar, never focused; anchored to its output's bottom-right corner.
class LayerShellPanel : public ScreenPanel {
public:
    // Whether the session's compositor keeps layer surfaces for this process (connects on first use).
    static bool available();
    static std::shared_ptr<LayerShellPanel> show(std::function<View()> body,
        const std::vector<async::Observable*>& observed, platform::Rect frame, ScreenPanels::Level level,
        bool ignoresMouse);
    // Where the pointer is on the screen while it is over one of these panels (X does not see it there).
    static std::optional<platform::Point> pointer();

    // Puts it above the other surfaces of its layer.
    virtual void raise() const = 0;
};

} // namespace nocturo::ui
