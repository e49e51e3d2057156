#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ui/Stage.h"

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

// The effect with this identifier (case-sensitive); nothing for any other text.
constexpr std::optional<ScreenEffect> screenEffect(std::string_view raw)
{
    for (ScreenEffect effect : allScreenEffects) {
        if (rawValue(effect) == raw) {
            return effect;
        }
    }
    return std::nullopt;
}

// The effect a change of the day's stage plays: dusk when a good day turns sleepy, vampire on
// reaching the vampire stage, sunrise on the way back to pet. The first stage seen plays nothing.
constexpr std::optional<ScreenEffect> screenEffectForChange(const std::optional<Stage>& from, Stage to)
{
    if (!from || *from == to) {
        return std::nullopt;
    }
    switch (to) {
    case Stage::sleepy:
        if (*from == Stage::pet) {
            return ScreenEffect::dusk;
        }
        break;
    case Stage::vampire:
        return ScreenEffect::vampire;
    case Stage::pet:
        if (*from == Stage::sleepy || *from == Stage::vampire) {
            return ScreenEffect::sunrise;
        }
        break;
    case Stage::unknown:
        break;
    }
    return std::nullopt;
}

// The effect's movie among the application's resources: "effect-" and the identifier.
inline std::string movieName(ScreenEffect effect)
{
    return "effect-" + std::string(rawValue(effect));
}

// The in-process request to play an effect at once (object: the effect's raw value), whatever the
// effects setting and the record of effects already played today say.
inline constexpr const char* previewEffectRequest = "dev.umbervale.mac.previewEffect";

} // namespace nocturo
