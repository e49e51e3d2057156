#pragma once

#include <optional>

#include "async/Published.h"
#include "ui/Animation.h"

namespace nocturo {

// The view state the mascot controller shares with its view.
class DesktopPipModel : public async::Observable {
public:
    // The speech bubble and the replies are open; written by the controller's talking switch only.
    async::Published<bool> talking { *this, false };
    // The pointer is over the mascot; written by the controller's pointer tracking only.
    async::Published<bool> hovering { *this, false };
    // How the latest change of `talking` moves.
    std::optional<ui::Animation> talkingMotion;
};

} // namespace nocturo
