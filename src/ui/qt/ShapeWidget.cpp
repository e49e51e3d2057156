/*
 * Paints a shape with an optional gradient, fill and stroke, layered in that order across the
 * whole widget. set and setGradient store a new look and schedule a repaint only when it differs
 * from the current one. The outline comes from shapePath, and the stroke is drawn at an inset of
 * half the pen width so that it lies inside the widget.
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

ShapeWidget::ShapeWidget(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ShapeWidget::set(
    const Shape& shape, std::optional<QColor> fill, std::optional<QColor> stroke, double width)
{
    // An unchanged look returns early, so setting the same values again causes no repaint.
    if (shape == shape_ && fill == fill_ && stroke == stroke_ && width == width_) {
        return;
    }
    shape_ = shape;
    fill_ = fill;
    stroke_ = stroke;
    width_ = width;
    update();
}

void ShapeWidget::setGradient(std::optional<Gradient> gradient)
{
    if (gradient != gradient_) {
        gradient_ = std::move(gradient);
        update();
    }
}

void ShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A gradient with an empty color list paints nothing.
    if (gradient_ && !gradient_->colors.empty()) {
        const QRectF r = rect();
        // Gradient points are fractions of the widget: startX 0.5 on a 200-wide widget lands at x
        // 100.
        const QPointF start(
            r.left() + gradient_->startX * r.width(), r.top() + gradient_->startY * r.height());
        const QPointF end(r.left() + gradient_->endX * r.width(), r.top() + gradient_->endY * r.height());
        QLinearGradient linear(start, end);
        QRadialGradient radial(start, gradient_->endRadius);
        // Both gradients are built, and the kind picks which one becomes the brush; the radial one
        // is centred on the start point, with endRadius in widget units.
        QGradient& g = gradient_->kind == Gradient::Kind::linear ? static_cast<QGradient&>(linear)
                                                                 : static_cast<QGradient&>(radial);
        const auto& colors = gradient_->colors;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Color stops are spaced evenly from 0 to 1: three colors sit at 0, 0.5 and 1, and a
            // single color sits at 0.
            const double at = colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1);
            g.setColorAt(at, toQColor(colors[i]));
        }
        p.fillPath(shapePath(shape_, rect()), QBrush(g));
    }
    if (fill_) {
        p.fillPath(shapePath(shape_, rect()), *fill_);
    }
    if (stroke_) {
        p.setPen(QPen(*stroke_, width_));
        p.setBrush(Qt::NoBrush);
        // An inset of half the pen width keeps the stroke from being clipped at the widget edge: a
        // 4-wide pen is centred 2 in.
        p.drawPath(shapePath(shape_, rect(), width_ / 2));
    }
}

} // namespace nocturo::ui
