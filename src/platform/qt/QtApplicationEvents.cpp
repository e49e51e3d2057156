#include "platform/qt/QtApplicationEvents.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <memory>

#include "platform/ApplicationEvents.h"

namespace nocturo::platform {

void forwardApplicationEvents(QGuiApplication& application, async::NotificationCenter& center)
{
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &application,
        [&center](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                center.post(applicationDidBecomeActive);
            } else {
                center.post(applicationDidResignActive);
            }
        });
    // A change of focus window means the one that had it (if any) lost it.
    auto focused = std::make_shared<QPointer<QWindow>>(application.focusWindow());
    QObject::connect(
        &application, &QGuiApplication::focusWindowChanged, &application, [&center, focused](QWindow* window) {
            if (!focused->isNull()) {
                center.post(windowDidResignKey);
            }
            *focused = window;
            if (window != nullptr) {
                center.post(windowDidBecomeKey);
            }
        });
}

} // namespace nocturo::platform
