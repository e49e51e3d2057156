#pragma once

#include <cstdint>
#include <vector>

namespace nocturo::ui {

// A plain pixel image: rows top to bottom, each pixel 0xAARRGGBB with straight alpha.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

} // namespace nocturo::ui
