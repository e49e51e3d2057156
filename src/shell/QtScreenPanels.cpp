#include "shell/QtScreenPanels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

#include "platform/linux/x11/HeldInputShape.h"
#include "platform/linux/x11/X11.h"
#include "shell/LayerShellPanel.h"
#include "shell/PanelWindow.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

namespace {

using platform::askWindowManager;
using platform::x11Atom;
using platform::x11Connection;
using platform::x11InputRegion;

constexpr const char* clickThroughProperty = "nocturoClickThrough";
constexpr const char* mouseAreaProperty = "nocturoMouseArea";
constexpr const char* stackBelowProperty = "nocturoStackBelow";

// What still takes input while clicks go through: nothing on X, the mouse area in a Wayland session,
// where the compositor picks the window a click goes to before the application can follow the pointer,
// so the pointer would otherwise never be seen over the panel at all.
QRect throughRegion(const QWidget& window)
{
    return xProgramInWaylandSession() ? window.property(mouseAreaProperty).toRect() : QRect();
}

// Lets clicks through by the input region alone. Qt's WindowTransparentForInput also stops the X
// window hearing keys, and a keyboard user who moved onto the mascot must still reach its menu.
void setClickThrough(QWidget& window, bool through)
{
    window.setProperty(clickThroughProperty, through);
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        if (QWindow* handle = window.windowHandle()) {
            handle->setFlag(Qt::WindowTransparentForInput, through);
        }
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (through) {
        x11InputRegion(connection, id, throughRegion(window));
    } else {
        // No mask: the whole window takes input again, whatever its size is by then.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_PIXMAP_NONE);
    }
    xcb_flush(connection);
}

// Asks the window manager, before the window is first shown, to keep it on every workspace and out
// of task bars and pagers, and, for `fullScreen`, in full screen. Qt keeps these states when it sets
// its own.
void onEveryWorkspace(QWidget& window, bool fullScreen)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    const auto atom = [connection](const char* name) { return x11Atom(connection, name); };
    const auto id = static_cast<xcb_window_t>(window.winId());
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32,
        1, &allDesktops);
    const xcb_atom_t states[] = { atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
        atom("_NET_WM_STATE_SKIP_PAGER"), atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_FULLSCREEN") };
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
        fullScreen ? 5 : 4, states);
    xcb_flush(connection);
}

// Asks the window manager to keep `window` directly below the X window `sibling`. As a pager asks: a
// window manager with focus-stealing rules (GNOME's) refuses an application's own restacking while
// another program has the focus, and this one serves no focus, only the order of our own panels.
void askStackBelow(QWidget& window, xcb_window_t sibling)
{
    if (xcb_connection_t* connection = x11Connection()) {
        constexpr std::uint32_t fromPager = 2;
        constexpr std::uint32_t below = XCB_STACK_MODE_BELOW;
        askWindowManager(connection, static_cast<xcb_window_t>(window.winId()), "_NET_RESTACK_WINDOW",
            { fromPager, sibling, below });
    }
}

// Some window managers (KWin) place a new window on the current workspace whatever its property
// says; the request for a mapped window moves it to every workspace there as well.
void askEveryWorkspace(QWidget& window)
{
    if (xcb_connection_t* connection = x11Connection()) {
        askWindowManager(connection, static_cast<xcb_window_t>(window.winId()), "_NET_WM_DESKTOP",
            { 0xFFFFFFFF, 1 /* from an application */ });
    }
}

// Tells the window manager the input region and the stacking again once it has the window on screen:
// a reparenting manager (openbox) copies the region onto its frame only when told of a change after
// taking the window, so a region set before then leaves the frame catching the clicks meant for the
// windows beneath; and a manager that stacks a new window by its own rules as it shows it (GNOME's,
// by the focused window) has done so by then.
class ReshapeOnceShown final : public QObject {
public:
    explicit ReshapeOnceShown(QWidget& window)
        : QObject(window.windowHandle())
        , window_(&window)
    {
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && window_ && window_->isVisible()) {
            if (window_->property(clickThroughProperty).toBool()) {
                setClickThrough(*window_, true);
            }
            if (const auto sibling = window_->property(stackBelowProperty); sibling.isValid()) {
                askStackBelow(*window_, static_cast<xcb_window_t>(sibling.toULongLong()));
            }
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

// Calls `exposed` once, at the first expose event that finds the window on screen.
class OnFirstExpose final : public QObject {
public:
    OnFirstExpose(QWindow& window, std::function<void()> exposed)
        : QObject(&window)
        , window_(&window)
        , exposed_(std::move(exposed))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && window_->isExposed()) {
            window_->removeEventFilter(this);
            deleteLater();
            if (auto exposed = std::exchange(exposed_, {})) {
                exposed();
            }
        }
        return false;
    }

private:
    QWindow* window_;
    std::function<void()> exposed_;
};

class ScreenWindow final : public ScreenPanel {
public:
    // `shown` is the part of `frame` the window covers (all of it, or the work area of a screen it
    // covers); the view is drawn at `frame`, so that a desktop's bar hides a part of it.
    ScreenWindow(std::function<View()> body, const std::vector<async::Observable*>& observed,
        platform::Rect frame, QRect shown, bool ignoresMouse, bool fullScreen, bool throughToNative)
    {
        // Managed by the window manager and kept above ordinary windows, at either level: a screen
        // locker covers it, where a window that bypasses the window manager would stack over the
        // locker. Docks share the kept-above layer, so the panel raised last is above them too.
        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
        if (ignoresMouse && !x11Connection()) {
            flags |= Qt::WindowTransparentForInput;
        }
        window_ = new QWidget(nullptr, flags);
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        window_->setAttribute(Qt::WA_TranslucentBackground);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        const QRect whole = wholeRect(frame);
        view_ = hostPanelView(*window_, std::move(body), observed,
            shown == whole ? std::optional<QRect>() : whole.translated(-shown.topLeft()));
        window_->setGeometry(shown);
        onEveryWorkspace(*window_, fullScreen);
        if (x11Connection()) {
            if (ignoresMouse) {
                setClickThrough(*window_, true);
            }
            new ReshapeOnceShown(*window_);
        }
        ignores_ = ignoresMouse;
        if (throughToNative) {
            // Nothing of it takes clicks (it has no mouse area), frame after frame: they reach the
            // windows beneath, native ones included, and the application still hears them.
            held_ = new HeldInputShape(*window_);
            holdRegion();
        }
        window_->show();
        askEveryWorkspace(*window_);
        window_->raise();
    }

    // A fading window closes itself at the end of its fade.
    ~ScreenWindow() override
    {
        if (!fading_) {
            close();
        }
    }

    platform::Rect frame() const override { return window_ ? frameOf(*window_) : platform::Rect {}; }
    void moveTo(platform::Point origin) override
    {
        if (window_) {
            window_->move(whole(origin.x), whole(origin.y));
        }
    }
    bool ignoresMouse() const override { return ignores_; }
    void setIgnoresMouse(bool ignores) override
    {
        ignores_ = ignores;
        // On the live window, so that the widget is not hidden and shown again.
        if (window_) {
            setClickThrough(*window_, ignores);
            holdRegion();
        }
    }
    void setMouseArea(std::optional<platform::Rect> area) override
    {
        if (!window_) {
            return;
        }
        window_->setProperty(mouseAreaProperty, area ? wholeRect(*area) : QRect());
        if (!xProgramInWaylandSession() || !x11Connection()) {
            return;
        }
        if (!held_) {
            held_ = new HeldInputShape(*window_);
        }
        if (ignores_) {
            setClickThrough(*window_, true);
        }
        holdRegion();
    }
    void whenShown(std::function<void()> shown) override
    {
        QWindow* handle = window_ ? window_->windowHandle() : nullptr;
        if (handle && !handle->isExposed()) {
            new OnFirstExpose(*handle, std::move(shown));
        } else if (shown) {
            shown();
        }
    }
    void orderBelow(const ScreenPanel& other) override
    {
        if (const auto* above = dynamic_cast<const ScreenWindow*>(&other); above && above->window_) {
            if (window_ && x11Connection()) {
                const auto sibling = static_cast<xcb_window_t>(above->window_->winId());
                window_->setProperty(stackBelowProperty, QVariant::fromValue(qulonglong(sibling)));
                askStackBelow(*window_, sibling);
            }
            // Where the window manager knows no such request, raising the other serves.
            above->window_->raise();
        } else if (const auto* layer = dynamic_cast<const LayerShellPanel*>(&other)) {
            layer->raise();
        }
    }
    void close() override
    {
        if (view_) {
            view_->unmount();
        }
        if (window_) {
            window_->close(); // deletes it
        }
    }
    void fadeOut(double seconds, std::function<void()> done) override
    {
        if (!window_) {
            if (done) {
                done();
            }
            return;
        }
        fading_ = true;
        setIgnoresMouse(true);
        auto* fade = new QPropertyAnimation(window_, "windowOpacity", window_);
        fade->setDuration(whole(seconds * 1000));
        fade->setStartValue(window_->windowOpacity());
        fade->setEndValue(0.0);
        QPointer<QWidget> window = window_;
        QObject::connect(fade, &QPropertyAnimation::finished, window_, [window, done = std::move(done)] {
            if (window) {
                window->close();
            }
            if (done) {
                done();
            }
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    bool isOpen() const override { return window_ && window_->isVisible(); }

private:
    // Tells the compositor the region that takes input now, with a frame to carry it.
    void holdRegion()
    {
        if (!held_ || !window_) {
            return;
        }
        held_->hold(ignores_ ? std::optional<QRect>(throughRegion(*window_)) : std::nullopt);
        window_->update();
    }

    QPointer<QWidget> window_;
    QPointer<HostingView> view_;
    QPointer<HeldInputShape> held_;
    bool ignores_ = true;
    bool fading_ = false;
};

} // namespace

std::shared_ptr<ScreenPanel> QtScreenPanels::show(std::function<View()> body,
    std::vector<async::Observable*> observed, platform::Rect frame, Level level, bool ignoresMouse)
{
    // A panel over part of a screen takes clicks only over part of it, which in a Wayland session only
    // a native surface can tell the compositor; one that covers a screen lets every click through to
    // the windows beneath. Where the compositor keeps layer surfaces, both are one.
    if (LayerShellPanel::available()) {
        if (auto panel = LayerShellPanel::show(body, observed, frame, level, ignoresMouse)) {
            return panel;
        }
    }
    // An X window in a Wayland session (GNOME) keeps its empty input region only frame by frame.
    const QRect whole = wholeRect(frame);
    const bool covers = coversScreen(whole);
    const bool throughToNative = covers && ignoresMouse && xProgramInWaylandSession() && x11Connection();
    // A panel covering a screen asks for full screen, or else a window manager that keeps windows
    // inside the work area (GNOME's) pushes it below the desktop's bar and its lower edge off the
    // screen; where full screen hides the bar (GNOME), it covers the work area instead, the bar over
    // the rest as the menu bar stays over it.
    QRect shown = whole;
    if (covers && options_.belowDesktopBars) {
        if (QScreen* screen = QGuiApplication::screenAt(whole.center())) {
            shown = screen->availableGeometry();
        }
    }
    const bool fullScreen = covers && !options_.belowDesktopBars;
    return std::make_shared<ScreenWindow>(
        std::move(body), observed, frame, shown, ignoresMouse, fullScreen, throughToNative);
}

} // namespace nocturo::ui
