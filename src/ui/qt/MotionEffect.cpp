/*
 * Graphics effects that reuse a cached rendering of their widget instead of redrawing it on every
 * frame. EffectDrawing holds a device-coordinate pixmap of the source, with the world transform
 * and device pixel ratio it was taken at. fits() reuses that pixmap only while these still match,
 * the widget is visible and the pixmap is still shared. ShadowEffect casts a drop shadow through a
 * temporary graphics scene and keeps the result until the source or the colour, blur or offset
 * changes. MotionEffect scales the cached pixmap about a fractional anchor and fades it. A settled
 * MotionEffect drops its cache and draws the source directly.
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

// ---- EffectDrawing

EffectDrawing::EffectDrawing(QWidget* widget)
    : widget_(widget)
{
}

bool EffectDrawing::unchanged() const
{
    // A pixmap counts as current only while another holder still shares it (isDetached() is false)
    // and the widget is visible.
    return widget_ && widget_->isVisible() && !pixmap_.isNull() && !pixmap_.isDetached();
}

bool EffectDrawing::fits(const QPainter* painter) const
{
    // A new world transform or device ratio, such as after a move or a screen change, means the
    // source is taken again.
    return unchanged() && transform_ == painter->worldTransform()
        && ratio_ == painter->device()->devicePixelRatio();
}

void EffectDrawing::take(const QPainter* painter, const std::function<QPixmap(QPoint*)>& draw)
{
    pixmap_ = draw(&offset_);
    transform_ = painter->worldTransform();
    ratio_ = painter->device()->devicePixelRatio();
}

void EffectDrawing::clear()
{
    pixmap_ = QPixmap();
}

QImage castShadow(const QPixmap& source, const QGraphicsDropShadowEffect& like, QRect* area)
{
    QGraphicsScene scene;
    auto* item = scene.addPixmap(source);
    // The item takes ownership of the effect, and the scene on the stack deletes both at return.
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(like.color());
    shadow->setBlurRadius(like.blurRadius());
    shadow->setOffset(like.offset());
    item->setGraphicsEffect(shadow);
    *area = shadow->boundingRectFor(item->boundingRect()).toAlignedRect();
    const qreal ratio = source.devicePixelRatio();
    QImage image(area->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    scene.render(&p, QRectF(QPointF(), area->size()), QRectF(*area));
    return image;
}

// ---- ShadowEffect

ShadowEffect::ShadowEffect(QWidget* widget)
    : source_(widget)
{
}

void ShadowEffect::draw(QPainter* painter)
{
    // With no blur and no offset, the shadow is invisible, so the source is drawn plainly and
    // nothing is cached.
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
        return;
    }
    const Look look { color(), blurRadius(), offset() };
    // The look is checked separately, so a colour change casts the shadow again without taking the
    // source again.
    if (!source_.fits(painter) || look != look_) {
        if (!source_.fits(painter)) {
            source_.take(painter, [this](QPoint* offset) {
                return sourcePixmap(Qt::DeviceCoordinates, offset, QGraphicsEffect::NoPad);
            });
        }
        look_ = look;
        shadowed_ = source_.pixmap().isNull() ? QImage() : castShadow(source_.pixmap(), *this, &area_);
    }
    if (shadowed_.isNull()) {
        return;
    }
    // The drawing is on the device's pixels already.
    painter->save();
    // The transform is reset because the offset and area are already in device pixels.
    painter->setWorldTransform(QTransform());
    painter->drawImage(source_.offset() + area_.topLeft(), shadowed_);
    painter->restore();
}

// ---- MotionEffect

MotionEffect::MotionEffect(QWidget* widget)
    : source_(widget)
{
}

void MotionEffect::setOpacity(double opacity)
{
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void MotionEffect::setScale(double scale, QPointF anchor)
{
    if (scale != scale_ || anchor != anchor_) {
        scale_ = scale;
        anchor_ = anchor;
        // The bounding rectangle must grow before repainting, or an overshoot past 1 would be
        // clipped.
        updateBoundingRect();
        update();
    }
}

QRectF MotionEffect::scaled(const QRectF& rect) const
{
    // The anchor is a fraction of the rectangle. For a 100×50 rect at the origin with anchor (0.5,
    // 1), a = (50, 50). At scale 1.2 the top-left becomes (50, 50) + (−50, −50)·1.2 = (−10, −10)
    // and the size becomes 120×60.
    const QPointF a(rect.left() + anchor_.x() * rect.width(), rect.top() + anchor_.y() * rect.height());
    return QRectF(a + (rect.topLeft() - a) * scale_, rect.size() * scale_);
}

QRectF MotionEffect::boundingRectFor(const QRectF& rect) const
{
    // A spring overshooting past 1 draws beyond the widget's own rectangle.
    return scale_ > 1 ? rect.united(scaled(rect)) : rect;
}

void MotionEffect::draw(QPainter* painter)
{
    // Zero opacity or zero scale draws nothing. The identity case draws the widget directly and
    // caches nothing.
    if (opacity_ <= 0 || scale_ <= 0 || identity()) {
        source_.clear(); // settled: not kept for a motion that may never come
        if (identity()) {
            drawSource(painter);
        }
        return;
    }
    if (!source_.fits(painter)) {
        source_.take(painter, [this](QPoint* offset) {
            return sourcePixmap(Qt::DeviceCoordinates, offset, QGraphicsEffect::NoPad);
        });
    }
    const QPixmap& pixmap = source_.pixmap();
    const QPoint offset = source_.offset();
    if (pixmap.isNull()) {
        return;
    }
    const QRectF logical = sourceBoundingRect(Qt::LogicalCoordinates);
    // The anchor is mapped to device coordinates, because the pixmap is drawn under a device-space
    // transform.
    const QPointF anchor = painter->worldTransform().map(QPointF(
        logical.left() + anchor_.x() * logical.width(), logical.top() + anchor_.y() * logical.height()));
    painter->save();
    // The transform translates to the anchor, scales, and translates back, so the anchor point
    // stays fixed.
    QTransform device;
    device.translate(anchor.x(), anchor.y());
    device.scale(scale_, scale_);
    device.translate(-anchor.x(), -anchor.y());
    painter->setWorldTransform(device);
    // Multiplying keeps any opacity the painter already has.
    painter->setOpacity(painter->opacity() * opacity_);
    // Smoothing is used only when the pixmap is resampled; at scale 1 it is a plain copy.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, scale_ != 1);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace nocturo::ui
