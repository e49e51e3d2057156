#include "ui/qt/Offscreen.h"

#include <cmath>

#include <QApplication>
#include <QPainter>

#include "ui/qt/BitmapImage.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

std::optional<std::vector<std::uint8_t>> renderPng(const View& view, double width, double height, double scale)
{
    const QSize size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    const QSize pixels(static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale)));
    if (size.isEmpty() || pixels.isEmpty()) {
        return std::nullopt;
    }
    HostingView host([view] { return view; });
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.renderNow();
    host.show();
    host.resize(size);
    QApplication::processEvents();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        host.unmount();
        return std::nullopt;
    }
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    host.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    host.unmount();
    image.setDevicePixelRatio(1);
    return encodePng(image);
}

} // namespace nocturo::ui
