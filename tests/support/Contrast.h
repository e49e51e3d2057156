#pragma once

#include <algorithm>
#include <cmath>
#include <map>

#include <QColor>
#include <QImage>

namespace nocturo::test {

// The contrast ratio of two opaque colours, as the web's accessibility guidelines define it.
inline double contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto channel
            = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// How well an icon stands out from the bar around it on a picture of the screen that holds the icon
// with a margin of bar (as tests/support/contrast.py measures it): the bar is the most common colour
// on the picture's edge, the icon's ink the mean of the pixels that lie at least half the furthest
// way from the bar's contrast, so anti-aliased edges do not water it down.
inline double iconContrast(const QImage& shot)
{
    std::map<QRgb, int> edge;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (x == 0 || y == 0 || x == shot.width() - 1 || y == shot.height() - 1) {
                ++edge[shot.pixel(x, y) | 0xff000000u];
            }
        }
    }
    if (edge.empty()) {
        return 1;
    }
    const QColor bar(std::max_element(edge.begin(), edge.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    })->first);
    double furthest = 1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            furthest = std::max(furthest, contrast(QColor(shot.pixel(x, y)), bar));
        }
    }
    double r = 0, g = 0, b = 0;
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (contrast(c, bar) >= 1 + (furthest - 1) / 2) {
                r += c.redF();
                g += c.greenF();
                b += c.blueF();
                ++ink;
            }
        }
    }
    return contrast(QColor::fromRgbF(float(r / ink), float(g / ink), float(b / ink)), bar);
}

} // namespace nocturo::test
