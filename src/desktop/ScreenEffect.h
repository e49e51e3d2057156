#pragma once

#include <array>
#include <string_view>

namespace nocturo {

// The full-screen effects, in the order menus list them.
enum class ScreenEffect { dusk, vampire, sunrise };

inline constexpr std::array<ScreenEffect, 3> allScreenEffects { ScreenEffect::dusk, ScreenEffect::vampire,
    ScreenEffect::sunrise };

// The effect's identifier: "dusk", "vampire" or "sunrise".
constexpr std::string_view rawValue(ScreenEffect effect)
{
    switch (effect) {
    case ScreenEffect::dusk:
        return "dusk";
    case ScreenEffect::vampire:
        return "vampire";
    case ScreenEffect::sunrise:
        return "sunrise";
    }
    return "";
}

// The in-process request to play an effect at once (object: the effect's raw value), whatever the
// effects setting and the record of effects already played today say.
inline constexpr const char* previewEffectRequest = "dev.umbervale.mac.previewEffect";

} // namespace nocturo
