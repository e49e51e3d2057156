#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/View.h"

namespace nocturo::ui {

// Draws `view` laid out at exactly width × height points, at `scale` pixels per point, into PNG bytes.
// Nothing when the picture cannot be made or encoded.
std::optional<std::vector<std::uint8_t>> renderPng(
    const View& view, double width, double height, double scale);

} // namespace nocturo::ui
