#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>

#include "ui/Bitmap.h"

namespace nocturo::ui {

// The same pixels as a Qt image (a copy; the bitmap may go away).
QImage toQImage(const Bitmap& bitmap);
// The pixels of a Qt image, converted to straight-alpha 32-bit.
Bitmap toBitmap(const QImage& image);
// PNG bytes of the image with no extra text chunks; nothing when encoding fails.
std::optional<std::vector<std::uint8_t>> encodePng(const QImage& image);
std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap);

} // namespace nocturo::ui
