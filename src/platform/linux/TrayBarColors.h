#pragma once

#include <string>
#include <vector>

#include "platform/linux/Session.h"

namespace nocturo::platform {

// Whether the bar that holds the tray is dark, so the moon is drawn light on it (and dark on a light one),
// as the desktop's own theme settings tell it. Read afresh on each call.
class TrayBarColors {
public:
    // `configHome`: the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
    static bool barIsDark(Session::Desktop desktop, const std::string& configHome);
    // The folders whose files change when the user picks another theme.
    static std::vector<std::string> watched(Session::Desktop desktop, const std::string& configHome);
    static std::string configHome();
};

} // namespace nocturo::platform
