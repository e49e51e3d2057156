/*
 * Converts between a Bitmap (row-major 32-bit pixels) and an ARGB32 QImage by copying row by row,
 * and encodes either into PNG bytes in memory.
 */
#include "ui/qt/BitmapImage.h"

#include <cstring>

#include <QBuffer>

namespace nocturo::ui {

QImage toQImage(const Bitmap& bitmap)
{
    // A non-positive size or a pixel count other than width × height gives a null QImage, which
    // encodePng turns into nullopt.
    if (bitmap.width <= 0 || bitmap.height <= 0
        || bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height) {
        return {};
    }
    QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32);
    // scanLine() addresses each row by the image's own stride, so rows are copied one at a time,
    // width × 4 bytes each.
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(image.scanLine(y), &bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width],
            static_cast<std::size_t>(bitmap.width) * sizeof(std::uint32_t));
    }
    return image;
}

Bitmap toBitmap(const QImage& source)
{
    // Any source format is converted to ARGB32 first so each pixel is one 32-bit word; a null
    // source gives a 0 × 0 bitmap with no pixels.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Bitmap bitmap { image.width(), image.height(), {} };
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(&bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width], image.constScanLine(y),
            static_cast<std::size_t>(bitmap.width) * sizeof(std::uint32_t));
    }
    return bitmap;
}

std::optional<std::vector<std::uint8_t>> encodePng(const QImage& image)
{
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A null image and a failed encoding both give nullopt, never an empty vector.
    if (!image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap)
{
    return encodePng(toQImage(bitmap));
}

} // namespace nocturo::ui
