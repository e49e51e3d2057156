#pragma once

#include <vector>

namespace nocturo::platform {

// A point on the desktop, in points, origin at the top left of the virtual desktop, y growing down.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The screens of the desktop. Main thread only.
class Screens {
public:
    // In-process notification (no object) posted whenever screens come, go or change their geometry.
    static constexpr const char* didChangeNotification = "ScreenParametersDidChange";

    virtual ~Screens() = default;
    // The full frame of every screen, the primary screen first; empty when there is none.
    virtual std::vector<Rect> frames() const = 0;
};

} // namespace nocturo::platform
