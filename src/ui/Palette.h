/*
 * Holds the app's fixed colours as compile-time constants and maps each stage to its colour.
 */
#pragma once

#include "ui/Color.h"
#include "ui/Stage.h"

namespace nocturo {

// The app's colours, all sRGB with exact components.
struct Palette {
    using Color = ui::Color;

    static constexpr Color paper = Color::rgb(0.051, 0.165, 0.243);
    // A translucent white, so a card tints whatever lies beneath it.
    static constexpr Color card = Color::white(0.06);
    static constexpr Color surface = Color::rgb(0.11, 0.216, 0.29);
    static constexpr Color ink = Color::rgb(0.949, 0.969, 0.98);
    static constexpr Color muted = Color::rgb(0.737, 0.816, 0.863);
    static constexpr Color hairline = Color::white(0.12);
    static constexpr Color accent = Color::rgb(0.443, 0.969, 0.694);
    // Text on the accent reuses the paper colour, so the two stay in step.
    static constexpr Color onAccent = paper;
    static constexpr Color danger = Color::rgb(1.0, 0.702, 0.769);

    // The stage's colour; a stage without its own has the accent.
    static constexpr Color mood(Stage stage)
    {
        switch (stage) {
        case Stage::vampire:
            return Color::rgb(0.898, 0.541, 0.663);
        case Stage::sleepy:
            return Color::rgb(0.949, 0.761, 0.42);
        case Stage::pet:
        case Stage::unknown:
            return accent;
        }
        // Reached only when stage holds a value outside the listed enumerators; it also keeps the
        // function from ending without a return.
        return accent;
    }

    Palette() = delete;
};

} // namespace nocturo
