#include "ui/qt/Offscreen.h"

#include <cmath>

#include "ui/qt/BitmapImage.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

std::optional<std::vector<std::uint8_t>> renderPng(
    const View& view, double width, double height, double scale)
{
    const QSize size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    if (size.isEmpty() || !(scale > 0)) {
        return std::nullopt;
    }
    QImage image = HostingView::snapshot(view, size, scale);
    if (image.isNull()) {
        return std::nullopt;
    }
    // Plain pixels: no density note that would make viewers show the card at half size.
    image.setDevicePixelRatio(1);
    return encodePng(image);
}

} // namespace nocturo::ui
