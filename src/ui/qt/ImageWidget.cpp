/*
 * Draws one picture in a widget, taken from a file path or from an in-memory Bitmap. Each setter
 * clears the other source, so the last one called wins. A path ending in .svg goes to a
 * QSvgRenderer, and any other path is loaded as a raster QImage. The size hint comes from a fixed
 * frame size, from a frame height that keeps the aspect ratio, or from the picture's natural size.
 * A resizable picture hints 0×0 and takes whatever the layout gives it. When painting, a resizable
 * picture is fitted or filled, centred, and clipped to the widget. SVG output is rasterised once
 * per device size and then copied on every paint.
 */
#include "ui/qt/Widgets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "ui/qt/BitmapImage.h"
#include "ui/qt/QtStyle.h"
#include "ui/qt/SymbolPainter.h"

namespace nocturo::ui {

ImageWidget::ImageWidget(QWidget* parent)
    : QWidget(parent)
{
}

ImageWidget::~ImageWidget() = default;

void ImageWidget::setSource(const std::string& path)
{
    // After setBitmap() clears path_, setting the same path again loads it anew.
    if (path == path_) {
        return;
    }
    // Every earlier source is dropped first, so a file that fails to load leaves a null picture, a
    // natural size of 0 and no painting.
    path_ = path;
    bitmap_.reset();
    image_ = QImage();
    svgCache_ = QImage();
    svg_.reset();
    const QString file = toQString(path);
    if (file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        auto svg = std::make_unique<QSvgRenderer>(file);
        if (svg->isValid()) {
            svg_ = std::move(svg);
        }
    } else if (!file.isEmpty()) {
        // A failed load leaves image_ null. An empty path loads nothing.
        image_.load(file);
    }
    updateGeometry();
    update();
}

void ImageWidget::setBitmap(const std::shared_ptr<const Bitmap>& bitmap)
{
    // The check compares pointers: the same shared Bitmap is skipped, but an equal Bitmap held in
    // another object is converted again.
    if (bitmap == bitmap_) {
        return;
    }
    bitmap_ = bitmap;
    path_.clear();
    svg_.reset();
    svgCache_ = QImage();
    // A null bitmap clears the picture.
    image_ = bitmap ? toQImage(*bitmap) : QImage();
    updateGeometry();
    update();
}

void ImageWidget::setMode(bool resizable, ContentMode mode, Interpolation interpolation)
{
    if (resizable == resizable_ && mode == mode_ && interpolation == interpolation_) {
        return; // a re-render that changes nothing repaints nothing
    }
    resizable_ = resizable;
    mode_ = mode;
    interpolation_ = interpolation;
    update();
}

void ImageWidget::setFrameHeight(std::optional<double> height)
{
    if (frameHeight_ == height) {
        return;
    }
    frameHeight_ = height;
    updateGeometry();
}

void ImageWidget::setFrameSize(std::optional<QSizeF> size)
{
    if (frameSize_ == size) {
        return;
    }
    frameSize_ = size;
    updateGeometry();
}

QSizeF ImageWidget::natural() const
{
    if (svg_) {
        return svg_->defaultSize();
    }
    return image_.size();
}

QSize ImageWidget::sizeHint() const
{
    if (frameSize_) {
        return frameSize_->toSize();
    }
    const QSizeF n = natural();
    // The height guard avoids dividing by zero. For example, a natural size of 200×100 with frame
    // height 30 gives width ceil(60) = 60 and height 30. Rounding up keeps a fractional width from
    // being cut short.
    if (frameHeight_ && n.height() > 0) {
        return { static_cast<int>(std::ceil(*frameHeight_ * n.width() / n.height())),
            static_cast<int>(std::lround(*frameHeight_)) };
    }
    return resizable_ ? QSize(0, 0) : n.toSize();
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    const QSizeF n = natural();
    if (n.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, interpolation_ == Interpolation::smooth);
    p.setRenderHint(QPainter::Antialiasing);
    // Without resizing, the picture is drawn at its natural size from the top-left corner.
    QRectF target(QPointF(0, 0), n);
    if (resizable_) {
        // Fit: 200×100 in a 100×100 widget becomes 100×50 at y = 25. Fill: it becomes 200×100 at x
        // = −50, and the clip cuts off the overflow.
        QSizeF s = n.scaled(
            size(), mode_ == ContentMode::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        target = QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
        p.setClipRect(rect());
    }
    if (svg_) {
        // Drawn once per size and then copied: a breathing or springing picture repaints every frame.
        const qreal ratio = p.device()->devicePixelRatioF();
        const QSize pixels = (target.size() * ratio).toSize();
        // The cache is rebuilt only when the device size or ratio changes. A 40×20 target at ratio
        // 1.5 needs a 60×30-pixel cache.
        if (svgCache_.size() != pixels || svgCache_.devicePixelRatio() != ratio) {
            svgCache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            svgCache_.fill(Qt::transparent);
            svgCache_.setDevicePixelRatio(ratio);
            QPainter cache(&svgCache_);
            cache.setRenderHint(QPainter::Antialiasing);
            cache.setRenderHint(QPainter::SmoothPixmapTransform);
            svg_->render(&cache, QRectF(QPointF(0, 0), target.size()));
        }
        // On whole device pixels and without smoothing: a plain copy, where a fraction of a pixel would
        // resample the picture (on Qt's worker threads) at every frame of a breath.
        const QPointF at(std::round(target.x() * ratio) / ratio, std::round(target.y() * ratio) / ratio);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(at, svgCache_);
    } else {
        // Raster pictures are scaled into the target on every paint, with smoothing only for
        // Interpolation::smooth.
        p.drawImage(target, image_);
    }
}

} // namespace nocturo::ui
