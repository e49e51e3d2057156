/*
 * Draws one named symbol through SymbolPainter in a square sized from a Font, so it can sit beside
 * text of that font. set() stores the name, font, colour and rotation and asks for a new layout
 * only when the font changes. sizeHint() and paintEvent() derive the same square side from the
 * font size, and firstBaseline() reports where text of that font would sit in a given height.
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

SymbolWidget::SymbolWidget(QWidget* parent)
    : QWidget(parent)
{
}

void SymbolWidget::set(const std::string& name, const Font& font, const QColor& color, double rotation)
{
    if (name == name_ && font == font_ && color == color_ && rotation == rotation_) {
        return;
    }
    // Only the font feeds sizeHint(), so a new name, colour or rotation needs only a repaint.
    const bool resized = !(font == font_);
    name_ = name;
    font_ = font;
    color_ = color;
    rotation_ = rotation;
    if (resized) {
        updateGeometry();
    }
    update();
}

double SymbolWidget::firstBaseline(double height) const
{
    const QFontMetricsF metrics(toQFont(font_));
    // Centres the font's ascent-plus-descent box in the height: height 24, ascent 12 and descent 4
    // give (24 - 16) / 2 + 12 = 16.
    return (height - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
}

QSize SymbolWidget::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(font_.size * 1.15));
    return { side, side };
}

void SymbolWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double side = font_.size * 1.15;
    // The square is centred, since the widget may be laid out larger than its hint.
    QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (rotation_ != 0) {
        p.translate(box.center());
        p.rotate(rotation_);
        p.translate(-box.center());
    }
    // Heavier font weights give SymbolPainter a larger stroke weight.
    const double weight = font_.weight == Weight::bold ? 0.12
        : font_.weight == Weight::semibold             ? 0.1
        : font_.weight == Weight::medium               ? 0.085
                                                       : 0.07;
    SymbolPainter::paint(p, name_, box, isEnabled() ? color_ : disabledLook(color_), weight);
}

} // namespace nocturo::ui
