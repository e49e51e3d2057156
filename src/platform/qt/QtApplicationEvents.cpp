#include "platform/qt/QtApplicationEvents.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include "platform/ApplicationEvents.h"

namespace nocturo::platform {

namespace {

// Follows the key window and the application's activity. Qt keeps a popup that was hidden as its
// focus window, and the application active, until another window takes the focus; so a key window
// that hides counts here as the focus and the activity lost, and the next window to take the focus
// brings them back.
class Forwarder : public QObject {
public:
    Forwarder(QGuiApplication& application, async::NotificationCenter& center)
        : QObject(&application)
        , center_(center)
        , active_(application.applicationState() == Qt::ApplicationActive)
    {
        connect(&application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setActive(state == Qt::ApplicationActive); });
        connect(&application, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* window) { focus(window); });
        follow(application.focusWindow());
    }

private:
    void setActive(bool active)
    {
        if (active != active_) {
            active_ = active;
            center_.post(active ? applicationDidBecomeActive : applicationDidResignActive);
        }
    }

    void focus(QWindow* window)
    {
        if (window == key_) {
            return;
        }
        if (key_) {
            center_.post(windowDidResignKey);
        }
        follow(window);
        if (window) {
            center_.post(windowDidBecomeKey);
            setActive(true);
        }
    }

    void follow(QWindow* window)
    {
        disconnect(hidden_);
        key_ = window;
        if (window) {
            hidden_ = connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
                if (!visible) {
                    disconnect(hidden_);
                    key_ = nullptr;
                    center_.post(windowDidResignKey);
                    setActive(false);
                }
            });
        }
    }

    async::NotificationCenter& center_;
    bool active_;
    QPointer<QWindow> key_;
    QMetaObject::Connection hidden_;
};

} // namespace

void forwardApplicationEvents(QGuiApplication& application, async::NotificationCenter& center)
{
    new Forwarder(application, center); // owned by the application
}

} // namespace nocturo::platform
