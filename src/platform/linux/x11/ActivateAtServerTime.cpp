#include "platform/linux/x11/ActivateAtServerTime.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <utility>

#include "platform/linux/x11/X11.h"

namespace nocturo::platform {

namespace {

// Qt asks the server itself to focus a window that bypasses the window manager, stamped with the time of
// the last event Qt has read; the server drops a request older than its last focus change, so right after
// the window manager focused another of our windows (at its own, later time) the window would silently
// stay unfocused. A zero-length change to one of the window's properties comes back stamped with the
// present time; Qt reads that stamp after this filter has seen it, so the window is activated on the turn
// after. A managed window is focused by the window manager, which picks the time itself.
class ActivateAtServerTime final : public QObject, public QAbstractNativeEventFilter {
public:
    ActivateAtServerTime(QWidget* window, xcb_connection_t* connection)
        : QObject(window) // goes with the window, should it close first
        , connection_(connection)
        , window_(xcb_window_t(window->winId()))
        , stamp_(x11Atom(connection, "_NOCTURO_FOCUS_TIME"))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        xcb_change_property(
            connection, XCB_PROP_MODE_APPEND, window_, stamp_, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(connection);
    }

    ~ActivateAtServerTime() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (stamped_ || type != "xcb_generic_event_t"
            || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
            return false;
        }
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == window_ && change->atom == stamp_) {
            stamped_ = true;
            QTimer::singleShot(0, this, [this] {
                xcb_delete_property(connection_, window_, stamp_);
                static_cast<QWidget*>(parent())->activateWindow();
                deleteLater();
            });
        }
        return false;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t stamp_;
    bool stamped_ = false;
};

class FocusArrival final : public QObject, public QAbstractNativeEventFilter {
public:
    FocusArrival(QWidget* window, std::function<void()> then)
        : QObject(window) // goes with the window, should the focus never come
        , window_(xcb_window_t(window->winId()))
        , then_(std::move(then))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~FocusArrival() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (!then_ || type != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_FOCUS_IN) {
            return false;
        }
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // A keyboard grab starting or ending, or the pointer merely over the window, gives it nothing.
        if (focus->event == window_ && focus->detail != XCB_NOTIFY_DETAIL_POINTER
            && (focus->mode == XCB_NOTIFY_MODE_NORMAL || focus->mode == XCB_NOTIFY_MODE_WHILE_GRABBED)) {
            std::exchange(then_, nullptr)();
            deleteLater();
        }
        return false;
    }

private:
    xcb_window_t window_;
    std::function<void()> then_;
};

} // namespace

void whenFocusArrives(QWidget* window, std::function<void()> then)
{
    if (!x11Connection()) {
        then();
        return;
    }
    new FocusArrival(window, std::move(then));
}

void activateAtServerTime(QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !(window->windowFlags() & Qt::X11BypassWindowManagerHint)) {
        window->activateWindow();
        return;
    }
    new ActivateAtServerTime(window, connection);
}

} // namespace nocturo::platform
