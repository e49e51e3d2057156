/*
 * Reports the screens Qt knows as rectangles and turns Qt's screen signals into posts of
 * Screens::didChangeNotification. A Watch owned by QtScreens connects the application's added,
 * removed and primary-changed signals and each screen's geometry signal, all with a context object
 * it owns, so every connection ends with QtScreens. frames() reads the current geometries on each
 * call and caches nothing.
 */
#include "platform/qt/QtScreens.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace nocturo::platform {

struct QtScreens::Watch {
    explicit Watch(async::NotificationCenter& center)
        : center(center)
    {
        const auto changed = [this] { this->center.post(Screens::didChangeNotification); };
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &context, changed);
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &context, changed);
        // A screen added later first gets its own geometry connection, then the change is posted.
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &context, [this, changed](QScreen* screen) {
            follow(screen);
            changed();
        });
        for (QScreen* screen : QGuiApplication::screens()) {
            follow(screen);
        }
    }

    void follow(QScreen* screen)
    {
        QObject::connect(screen, &QScreen::geometryChanged, &context,
            [this] { center.post(Screens::didChangeNotification); });
    }

    async::NotificationCenter& center;
    // Owns the connections: they end with the watch.
    QObject context;
};

QtScreens::QtScreens(async::NotificationCenter& center)
    : watch_(std::make_unique<Watch>(center))
{
}

QtScreens::~QtScreens() = default;

std::vector<Rect> QtScreens::frames() const
{
    std::vector<Rect> frames;
    QScreen* primary = QGuiApplication::primaryScreen();
    const auto add = [&frames](QScreen* screen) {
        const QRect g = screen->geometry();
        frames.push_back({ double(g.x()), double(g.y()), double(g.width()), double(g.height()) });
    };
    // The primary screen comes first; with no primary, the list holds the screens in Qt's order.
    if (primary) {
        add(primary);
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            add(screen);
        }
    }
    return frames;
}

} // namespace nocturo::platform
