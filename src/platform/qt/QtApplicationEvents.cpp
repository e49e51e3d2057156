#include "platform/qt/QtApplicationEvents.h"

#include <QGuiApplication>
#include <QWindow>

#include "platform/ApplicationEvents.h"

namespace nocturo::platform {

void forwardApplicationEvents(QGuiApplication& application, async::NotificationCenter& center)
{
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &application,
        [&center](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                center.post(applicationDidBecomeActive);
            }
        });
    QObject::connect(
        &application, &QGuiApplication::focusWindowChanged, &application, [&center](QWindow* window) {
            if (window != nullptr) {
                center.post(windowDidBecomeKey);
            }
        });
}

} // namespace nocturo::platform
