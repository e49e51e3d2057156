/*
 * Draws named line symbols with QPainter, each scaled into the largest square that fits a
 * rectangle. A static table maps each name to a drawing function that receives the painter and the
 * square's side s and places its shapes at fractions of s from the top-left. paint centres the
 * square in the rectangle, sets a round-capped pen in the given color with a width proportional to
 * s, and calls the matching function, or draws a plain circle for an unknown name. knows tells
 * callers whether a name is in the table. Painter state is saved and restored around each symbol.
 */
#include "ui/qt/SymbolPainter.h"

#include <functional>
#include <map>

#include <QPainter>
#include <QPainterPath>

namespace nocturo::ui {

namespace {

using Draw = std::function<void(QPainter&, double s)>; // s: the side of the square, origin top-left

// A crescent made from a disc of radius r at (x, y) minus a disc of radius 0.8r shifted up and to
// the right, so the bite opens toward the top right.
QPainterPath crescent(double s, double x, double y, double r)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(x, y), r, r);
    QPainterPath bite;
    bite.addEllipse(QPointF(x + r * 0.55, y - r * 0.45), r * 0.8, r * 0.8);
    (void)s;
    return disc.subtracted(bite);
}

// A four-pointed star whose points lie r from the centre; each side is a quadratic curve pulled
// toward the centre, which gives concave edges.
QPainterPath star(double x, double y, double r)
{
    QPainterPath p;
    p.moveTo(x, y - r);
    p.quadTo(x, y, x + r, y);
    p.quadTo(x, y, x, y + r);
    p.quadTo(x, y, x - r, y);
    p.quadTo(x, y, x, y - r);
    return p;
}

// The open-topped box of the share and save symbols.
void openBox(QPainter& p, double s)
{
    // The top edge is left open between 0.32s and 0.68s, so an arrow can pass through the gap.
    p.drawPolyline(
        QPolygonF({ QPointF(s * 0.32, s * 0.42), QPointF(s * 0.2, s * 0.42), QPointF(s * 0.2, s * 0.92),
            QPointF(s * 0.8, s * 0.92), QPointF(s * 0.8, s * 0.42), QPointF(s * 0.68, s * 0.42) }));
}

// The table is built once on first use; names must match exactly, and a filled variant is a
// separate entry.
const std::map<std::string, Draw>& icons()
{
    static const std::map<std::string, Draw> table = {
        { "moon.stars",
            [](QPainter& p, double s) {
                // An outline moon with a filled star: the brush takes the pen color only for the
                // star.
                p.setBrush(Qt::NoBrush);
                p.drawPath(crescent(s, s * 0.42, s * 0.58, s * 0.36));
                p.setBrush(p.pen().color());
                p.drawPath(star(s * 0.78, s * 0.2, s * 0.13));
            } },
        { "moon.stars.fill",
            [](QPainter& p, double s) {
                // Both the moon and the star are filled.
                p.setBrush(p.pen().color());
                p.drawPath(crescent(s, s * 0.42, s * 0.58, s * 0.36));
                p.drawPath(star(s * 0.78, s * 0.2, s * 0.13));
            } },
        { "moon.zzz",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                p.drawPath(crescent(s, s * 0.42, s * 0.6, s * 0.36));
                // A small "z" beside the moon.
                const double x = s * 0.66;
                const double y = s * 0.1;
                const double z = s * 0.26;
                // The z runs along its top edge, diagonally back to the left, then along the
                // bottom edge, inside a square of side 0.26s.
                p.drawPolyline(QPolygonF(
                    { QPointF(x, y), QPointF(x + z, y), QPointF(x, y + z), QPointF(x + z, y + z) }));
            } },
        { "moon.haze",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                p.drawPath(crescent(s, s * 0.45, s * 0.42, s * 0.3));
                // Two horizontal lines below the moon, the lower one shorter.
                p.drawLine(QPointF(s * 0.1, s * 0.82), QPointF(s * 0.9, s * 0.82));
                p.drawLine(QPointF(s * 0.25, s * 0.95), QPointF(s * 0.75, s * 0.95));
            } },
        { "sparkles",
            [](QPainter& p, double s) {
                p.setBrush(p.pen().color());
                // Three filled stars of decreasing size.
                p.drawPath(star(s * 0.4, s * 0.55, s * 0.32));
                p.drawPath(star(s * 0.8, s * 0.2, s * 0.15));
                p.drawPath(star(s * 0.82, s * 0.8, s * 0.1));
            } },
        { "person.crop.circle",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                // An outer ring, a head circle and a shoulder arc; drawArc takes angles in
                // sixteenths of a degree, so 30 * 16 starts at 30 degrees and 120 * 16 sweeps 120.
                p.drawEllipse(QPointF(s / 2, s / 2), s * 0.45, s * 0.45);
                p.drawEllipse(QPointF(s / 2, s * 0.4), s * 0.15, s * 0.15);
                p.drawArc(QRectF(s * 0.22, s * 0.62, s * 0.56, s * 0.4), 30 * 16, 120 * 16);
            } },
        { "chevron.right",
            [](QPainter& p, double s) {
                // Three points forming a chevron that points right.
                p.drawPolyline(QPolygonF({ QPointF(s * 0.35, s * 0.15), QPointF(s * 0.68, s * 0.5),
                    QPointF(s * 0.35, s * 0.85) }));
            } },
        { "arrow.up.right",
            [](QPainter& p, double s) {
                // A diagonal shaft from bottom left to top right, with the arrowhead drawn as an L
                // at the top right.
                p.drawLine(QPointF(s * 0.2, s * 0.8), QPointF(s * 0.8, s * 0.2));
                p.drawPolyline(QPolygonF(
                    { QPointF(s * 0.35, s * 0.2), QPointF(s * 0.8, s * 0.2), QPointF(s * 0.8, s * 0.65) }));
            } },
        { "arrow.down.circle",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(s / 2, s / 2), s * 0.45, s * 0.45);
                // A vertical shaft inside the ring that ends at the tip of a V-shaped head.
                p.drawLine(QPointF(s / 2, s * 0.25), QPointF(s / 2, s * 0.72));
                p.drawPolyline(QPolygonF(
                    { QPointF(s * 0.32, s * 0.55), QPointF(s / 2, s * 0.73), QPointF(s * 0.68, s * 0.55) }));
            } },
        { "power",
            [](QPainter& p, double s) {
                // The arc starts at 120 degrees and sweeps 300, leaving a 60-degree gap at the top
                // where the vertical line stands.
                p.drawArc(QRectF(s * 0.15, s * 0.18, s * 0.7, s * 0.7), 120 * 16, 300 * 16);
                p.drawLine(QPointF(s / 2, s * 0.08), QPointF(s / 2, s * 0.48));
            } },
        { "bell",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                QPainterPath b;
                // The bell body is two cubic curves that meet at the top middle, closed across the
                // bottom; the short line below it forms the clapper.
                b.moveTo(s * 0.2, s * 0.75);
                b.cubicTo(s * 0.3, s * 0.6, s * 0.2, s * 0.15, s * 0.5, s * 0.15);
                b.cubicTo(s * 0.8, s * 0.15, s * 0.7, s * 0.6, s * 0.8, s * 0.75);
                b.closeSubpath();
                p.drawPath(b);
                p.drawLine(QPointF(s * 0.42, s * 0.88), QPointF(s * 0.58, s * 0.88));
            } },
        { "macwindow",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                // A rounded window with a line across it for the title bar.
                p.drawRoundedRect(QRectF(s * 0.08, s * 0.18, s * 0.84, s * 0.64), s * 0.08, s * 0.08);
                p.drawLine(QPointF(s * 0.08, s * 0.36), QPointF(s * 0.92, s * 0.36));
            } },
        { "square.and.arrow.up",
            [](QPainter& p, double s) {
                openBox(p, s);
                // The shaft rises through the box opening, with the arrowhead at the top pointing
                // up.
                p.drawLine(QPointF(s / 2, s * 0.08), QPointF(s / 2, s * 0.62));
                p.drawPolyline(QPolygonF(
                    { QPointF(s * 0.33, s * 0.24), QPointF(s / 2, s * 0.08), QPointF(s * 0.67, s * 0.24) }));
            } },
        { "square.and.arrow.down",
            [](QPainter& p, double s) {
                openBox(p, s);
                // The same box, with the arrowhead at the lower end of the shaft pointing down.
                p.drawLine(QPointF(s / 2, s * 0.08), QPointF(s / 2, s * 0.66));
                p.drawPolyline(QPolygonF(
                    { QPointF(s * 0.33, s * 0.5), QPointF(s / 2, s * 0.66), QPointF(s * 0.67, s * 0.5) }));
            } },
        { "envelope",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                // A rounded rectangle with a V for the flap.
                p.drawRoundedRect(QRectF(s * 0.08, s * 0.22, s * 0.84, s * 0.56), s * 0.06, s * 0.06);
                p.drawPolyline(QPolygonF(
                    { QPointF(s * 0.1, s * 0.26), QPointF(s / 2, s * 0.56), QPointF(s * 0.9, s * 0.26) }));
            } },
        { "camera",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                // The body, a raised trapezoid on top and a circle for the lens.
                p.drawRoundedRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.56), s * 0.08, s * 0.08);
                p.drawPolyline(QPolygonF({ QPointF(s * 0.3, s * 0.3), QPointF(s * 0.38, s * 0.16),
                    QPointF(s * 0.62, s * 0.16), QPointF(s * 0.7, s * 0.3) }));
                p.drawEllipse(QPointF(s / 2, s * 0.58), s * 0.16, s * 0.16);
            } },
        { "briefcase",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.56), s * 0.08, s * 0.08);
                // A handle rectangle above the body and a horizontal band across it.
                p.drawRect(QRectF(s * 0.36, s * 0.14, s * 0.28, s * 0.16));
                p.drawLine(QPointF(s * 0.08, s * 0.54), QPointF(s * 0.92, s * 0.54));
            } },
        { "person.2",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                // Two heads with shoulder arcs; the right figure is smaller, and its arc sweeps
                // 110 degrees rather than 180.
                p.drawEllipse(QPointF(s * 0.36, s * 0.32), s * 0.13, s * 0.13);
                p.drawArc(QRectF(s * 0.1, s * 0.54, s * 0.52, s * 0.5), 0, 180 * 16);
                p.drawEllipse(QPointF(s * 0.68, s * 0.28), s * 0.11, s * 0.11);
                p.drawArc(QRectF(s * 0.5, s * 0.46, s * 0.42, s * 0.44), 0, 110 * 16);
            } },
        { "text.bubble",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                QPainterPath bubble;
                bubble.addRoundedRect(QRectF(s * 0.08, s * 0.14, s * 0.84, s * 0.56), s * 0.12, s * 0.12);
                QPainterPath tail;
                tail.moveTo(s * 0.26, s * 0.66);
                tail.lineTo(s * 0.22, s * 0.9);
                tail.lineTo(s * 0.46, s * 0.68);
                // Bubble and tail are united into one path so the outline shows no line where they
                // join; the two lines inside stand for text.
                p.drawPath(bubble.united(tail));
                p.drawLine(QPointF(s * 0.26, s * 0.35), QPointF(s * 0.74, s * 0.35));
                p.drawLine(QPointF(s * 0.26, s * 0.5), QPointF(s * 0.6, s * 0.5));
            } },
        { "xmark",
            [](QPainter& p, double s) {
                // Two crossing diagonals.
                p.drawLine(QPointF(s * 0.22, s * 0.22), QPointF(s * 0.78, s * 0.78));
                p.drawLine(QPointF(s * 0.78, s * 0.22), QPointF(s * 0.22, s * 0.78));
            } },
        { "checkmark",
            [](QPainter& p, double s) {
                // A short stroke down and a long stroke up, forming a tick.
                p.drawPolyline(QPolygonF({ QPointF(s * 0.18, s * 0.52), QPointF(s * 0.4, s * 0.75),
                    QPointF(s * 0.82, s * 0.25) }));
            } },
        { "checkmark.circle",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(s / 2, s / 2), s * 0.45, s * 0.45);
                // A smaller tick inside a ring.
                p.drawPolyline(QPolygonF(
                    { QPointF(s * 0.3, s * 0.52), QPointF(s * 0.45, s * 0.66), QPointF(s * 0.7, s * 0.36) }));
            } },
        { "exclamationmark.triangle",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                // A triangle outline, a vertical stroke and a point below it; with the round cap
                // the point is drawn as a dot the width of the pen.
                p.drawPolygon(QPolygonF(
                    { QPointF(s / 2, s * 0.1), QPointF(s * 0.94, s * 0.88), QPointF(s * 0.06, s * 0.88) }));
                p.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.6));
                p.drawPoint(QPointF(s / 2, s * 0.74));
            } },
        { "laptopcomputer.and.iphone",
            [](QPainter& p, double s) {
                p.setBrush(Qt::NoBrush);
                // A laptop screen with a base line, and a narrow rounded rectangle on the right
                // for the phone.
                p.drawRoundedRect(QRectF(s * 0.06, s * 0.2, s * 0.6, s * 0.44), s * 0.05, s * 0.05);
                p.drawLine(QPointF(s * 0.0, s * 0.74), QPointF(s * 0.66, s * 0.74));
                p.drawRoundedRect(QRectF(s * 0.74, s * 0.36, s * 0.22, s * 0.42), s * 0.05, s * 0.05);
            } },
    };
    return table;
}

} // namespace

bool SymbolPainter::knows(const std::string& name)
{
    // True only for names in the table; paint still draws a circle for any other name.
    return icons().count(name) != 0;
}

void SymbolPainter::paint(
    QPainter& painter, const std::string& name, const QRectF& rect, const QColor& color, double weight)
{
    // The symbol square takes the shorter side of rect: a 40x24 rect gives s = 24, offset 8 from
    // the left.
    const double s = std::min(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - s / 2, rect.center().y() - s / 2);
    // Pen width is weight times s, with a minimum of 1: weight 0.08 at s 24 gives 1.92.
    QPen pen(color, std::max(1.0, s * weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The brush starts empty; drawing functions that fill set it themselves.
    painter.setBrush(Qt::NoBrush);
    const auto it = icons().find(name);
    if (it != icons().end()) {
        it->second(painter, s);
    } else {
        // An unknown name draws a circle of radius 0.3s, so something still appears.
        painter.drawEllipse(QPointF(s / 2, s / 2), s * 0.3, s * 0.3);
    }
    // Restoring undoes the translation, pen and brush, leaving the caller's painter state as it
    // was.
    painter.restore();
}

} // namespace nocturo::ui
