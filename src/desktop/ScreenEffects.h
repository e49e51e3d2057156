#pragma once

#include "platform/Defaults.h"

namespace nocturo {

// The full-screen effects scheduler, owned by the mascot controller. For now it only registers its
// setting; no effect plays yet.
class ScreenEffects {
public:
    static constexpr const char* enabledKey = "screenEffectsEnabled";

    explicit ScreenEffects(platform::Defaults& defaults);
};

} // namespace nocturo
