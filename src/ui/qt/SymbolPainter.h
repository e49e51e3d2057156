#pragma once

#include <string>

class QPainter;
class QRectF;
class QColor;

namespace nocturo::ui {

// The project's own small icon set, drawn with lines and fills so it stays sharp at any size.
struct SymbolPainter {
    static bool knows(const std::string& name);
    // Draws `name` in the square `rect`; an unknown name draws a small open circle.
    static void paint(
        QPainter& painter, const std::string& name, const QRectF& rect, const QColor& color, double weight);
};

} // namespace nocturo::ui
