#pragma once

#include "ui/ScreenPanels.h"

namespace nocturo::ui {

// Screen panels as frameless, translucent tool windows that never take focus; the level above docks
// bypasses the window manager so that it covers desktop bars too.
class QtScreenPanels final : public ScreenPanels {
public:
    std::shared_ptr<ScreenPanel> show(std::function<View()> body, std::vector<async::Observable*> observed,
        platform::Rect frame, Level level, bool ignoresMouse) override;
};

} // namespace nocturo::ui
