#pragma once

#include <cstdint>

namespace nocturo::ui {

// An sRGB colour with straight (not premultiplied) alpha, components in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    static constexpr Color rgb(double r, double g, double b, double a = 1) { return { r, g, b, a }; }
    static constexpr Color white(double a = 1) { return { 1, 1, 1, a }; }
    static constexpr Color black(double a = 1) { return { 0, 0, 0, a }; }
    static constexpr Color clear() { return { 0, 0, 0, 0 }; }

    // Multiplies the alpha, as an opacity modifier on a colour does.
    constexpr Color withOpacity(double a) const { return { red, green, blue, opacity * a }; }

    // The 8-bit channel of a component, rounded to nearest.
    static constexpr std::uint8_t byte(double c)
    {
        if (!(c > 0)) {
            return 0;
        }
        if (c >= 1) {
            return 255;
        }
        return static_cast<std::uint8_t>(c * 255.0 + 0.5);
    }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

} // namespace nocturo::ui
