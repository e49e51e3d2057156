/*
 * Converts the view layer's font and shape descriptions into the QFont and QPainterPath values
 * used when painting. toQFont maps each design to a list of families, rounds the size to whole
 * pixels and maps each weight to a QFont weight. shapePath builds an outline for each shape kind
 * inside a rectangle shrunk by an inset, clamping every radius to half the shorter side so that
 * corners never overlap.
 */
#include "ui/qt/QtStyle.h"

#include <algorithm>
#include <cmath>

namespace nocturo::ui {

QFont toQFont(const Font& font)
{
    QFont f;
    switch (font.design) {
    case Design::monospaced:
        // A generic monospace family plus the style hint let the font system choose an installed
        // fixed-width face.
        f.setFamily(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        break;
    case Design::rounded:
        // A rounded face for the rounded design; the standard face where it is missing.
        f.setFamilies(
            { QStringLiteral("Quicksand"), QStringLiteral("Inter"), QStringLiteral("DejaVu Sans") });
        break;
    case Design::standard:
        // A compact interface face, close to what the layouts were drawn for; DejaVu where it is missing.
        f.setFamilies({ QStringLiteral("Inter"), QStringLiteral("DejaVu Sans") });
        break;
    }
    // The size rounds to whole pixels and is at least 1: 0.3 gives 1, and 12.6 gives 13.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size))));
    switch (font.weight) {
    case Weight::regular:
        f.setWeight(QFont::Normal);
        break;
    case Weight::medium:
        f.setWeight(QFont::Medium);
        break;
    case Weight::semibold:
        f.setWeight(QFont::DemiBold);
        break;
    case Weight::bold:
        f.setWeight(QFont::Bold);
        break;
    case Weight::heavy:
        f.setWeight(QFont::ExtraBold);
        break;
    }
    return f;
}

QPainterPath shapePath(const Shape& shape, QRectF rect, double inset)
{
    // Each edge moves in by the inset: a 100x40 rect with inset 1 becomes 98x38.
    rect = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    switch (shape.kind) {
    case Shape::Kind::rectangle:
        path.addRect(rect);
        break;
    case Shape::Kind::roundedRectangle: {
        // The radius shrinks by the inset so an inner stroke follows the outer curve, then is
        // clamped to half the shorter side: radius 30 on a 100x40 rect gives 20.
        const double r
            = std::clamp(shape.cornerRadius - inset, 0.0, std::min(rect.width(), rect.height()) / 2);
        path.addRoundedRect(rect, r, r);
        break;
    }
    case Shape::Kind::unevenRoundedRectangle: {
        // Each corner its own radius, clockwise from the top left.
        const double most = std::min(rect.width(), rect.height()) / 2;
        // r(i) is the radius of corner i less the inset, kept between 0 and half the shorter side.
        const auto r = [&](std::size_t i) { return std::clamp(shape.cornerRadii[i] - inset, 0.0, most); };
        path.moveTo(rect.left() + r(0), rect.top());
        path.lineTo(rect.right() - r(1), rect.top());
        // Qt measures angles counterclockwise from three o'clock, so a span of -90 sweeps a
        // quarter turn clockwise inside the square of side 2r at that corner; this arc runs from
        // 90 to 0 degrees.
        path.arcTo(rect.right() - 2 * r(1), rect.top(), 2 * r(1), 2 * r(1), 90, -90);
        path.lineTo(rect.right(), rect.bottom() - r(2));
        path.arcTo(rect.right() - 2 * r(2), rect.bottom() - 2 * r(2), 2 * r(2), 2 * r(2), 0, -90);
        path.lineTo(rect.left() + r(3), rect.bottom());
        path.arcTo(rect.left(), rect.bottom() - 2 * r(3), 2 * r(3), 2 * r(3), 270, -90);
        path.lineTo(rect.left(), rect.top() + r(0));
        path.arcTo(rect.left(), rect.top(), 2 * r(0), 2 * r(0), 180, -90);
        path.closeSubpath();
        break;
    }
    case Shape::Kind::capsule: {
        // A radius of half the shorter side turns both short ends into full semicircles.
        const double r = std::min(rect.width(), rect.height()) / 2;
        path.addRoundedRect(rect, r, r);
        break;
    }
    case Shape::Kind::circle: {
        // The diameter is the shorter side and the circle is centred, so a rect that is not square
        // still gets a circle rather than an ellipse.
        const double d = std::min(rect.width(), rect.height());
        path.addEllipse(QRectF(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d));
        break;
    }
    }
    return path;
}

} // namespace nocturo::ui
