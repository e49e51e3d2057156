#pragma once

#include <memory>

#include "platform/Defaults.h"

namespace nocturo {

class Feed;
class ScreenEffects;

// The desktop mascot controller. For now it only registers its setting and owns the effects
// scheduler; the mascot itself does not show yet.
class DesktopPip {
public:
    static constexpr const char* enabledKey = "desktopPipEnabled";

    DesktopPip(Feed& feed, platform::Defaults& defaults);
    ~DesktopPip();
    DesktopPip(const DesktopPip&) = delete;
    DesktopPip& operator=(const DesktopPip&) = delete;

    Feed& feed() const { return feed_; }
    ScreenEffects& effects() const { return *effects_; }

private:
    Feed& feed_;
    std::unique_ptr<ScreenEffects> effects_;
};

} // namespace nocturo
