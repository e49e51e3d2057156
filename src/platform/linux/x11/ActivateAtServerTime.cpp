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

// Runs `then` once, at the first event of ours that `matches`, and goes; goes with `window` too, should
// that event never come.
class OnEvent final : public QObject, public QAbstractNativeEventFilter {
public:
    using Matches = std::function<bool(const xcb_generic_event_t&)>;
    OnEvent(QWidget* window, Matches matches, std::function<void()> then)
        : QObject(window)
        , matches_(std::move(matches))
        , then_(std::move(then))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~OnEvent() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (then_ && type == "xcb_generic_event_t"
            && matches_(*static_cast<const xcb_generic_event_t*>(message))) {
            std::exchange(then_, nullptr)();
            deleteLater();
        }
        return false;
    }

private:
    Matches matches_;
    std::function<void()> then_;
};

} // namespace

void whenFocusArrives(QWidget* window, std::function<void()> then)
{
    if (!x11Connection()) {
        then();
        return;
    }
    const auto id = xcb_window_t(window->winId());
    new OnEvent(
        window,
        [id](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_FOCUS_IN) {
                return false;
            }
            const auto& focus = reinterpret_cast<const xcb_focus_in_event_t&>(event);
            // A keyboard grab starting or ending, or the pointer merely over the window, gives it nothing.
            return focus.event == id && focus.detail != XCB_NOTIFY_DETAIL_POINTER
                && (focus.mode == XCB_NOTIFY_MODE_NORMAL || focus.mode == XCB_NOTIFY_MODE_WHILE_GRABBED);
        },
        std::move(then));
}

// Qt asks the server itself to focus a window that bypasses the window manager, stamped with the time of
// the last event Qt has read; the server drops a request older than its last focus change, so right after
// the window manager focused another of our windows (at its own, later time) the window would silently
// stay unfocused. A zero-length change to one of the window's properties comes back stamped with the
// present time; Qt reads that stamp after our filter has seen it, so the window is activated on the turn
// after. A managed window is focused by the window manager, which picks the time itself.
void activateAtServerTime(QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !(window->windowFlags() & Qt::X11BypassWindowManagerHint)) {
        window->activateWindow();
        return;
    }
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t stamp = x11Atom(connection, "_NOCTURO_FOCUS_TIME");
    new OnEvent(
        window,
        [id, stamp](const xcb_generic_event_t& event) {
            const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change.window == id
                && change.atom == stamp;
        },
        [window, connection, id, stamp] {
            QTimer::singleShot(0, window, [window, connection, id, stamp] {
                xcb_delete_property(connection, id, stamp);
                window->activateWindow();
            });
        });
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection);
}

} // namespace nocturo::platform
