/*
 * Shows screen panels as frameless, translucent Qt tool windows that stay on top and never take
 * focus, each hosting a view body. show builds a ScreenWindow, which owns a top-level QWidget
 * holding a HostingView; the view observes the given models and renders once before the window is
 * placed and shown. The window and view are held through QPointer, so every method copes with the
 * widget having been deleted by close. Dropping the last shared_ptr closes the window unless a
 * fade is under way, in which case the fade closes it when its animation finishes and then calls
 * its completion.
 */
#include "ui/qt/QtScreenPanels.h"

#include <cmath>

#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/qt/Accessibility.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

namespace {

int whole(double points)
{
    return static_cast<int>(std::lround(points));
}

class ScreenWindow final : public ScreenPanel {
public:
    ScreenWindow(std::function<View()> body, const std::vector<async::Observable*>& observed,
        platform::Rect frame, ScreenPanels::Level level, bool ignoresMouse)
    {
        // Tool and stays-on-top keep the panel above ordinary windows; the no-focus flag together
        // with WA_ShowWithoutActivating keeps showing it from taking keyboard focus.
        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
        if (level == ScreenPanels::Level::aboveDock) {
            // At the aboveDock level the window bypasses the X11 window manager, so the manager
            // neither places nor stacks it.
            flags |= Qt::X11BypassWindowManagerHint;
        }
        if (ignoresMouse) {
            // A window that is transparent for input passes clicks through to whatever lies
            // beneath it.
            flags |= Qt::WindowTransparentForInput;
        }
        window_ = new QWidget(nullptr, flags);
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        window_->setAttribute(Qt::WA_TranslucentBackground);
        // Closing deletes the widget, which nulls the QPointer fields, so later calls see null and
        // do nothing.
        window_->setAttribute(Qt::WA_DeleteOnClose);
        Accessibility::markWindow(window_, QGuiApplication::applicationDisplayName());
        view_ = new HostingView(std::move(body), window_);
        for (async::Observable* model : observed) {
            view_->observe(*model);
        }
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        // The view renders before the geometry is set and the window is shown, so its content is
        // in place when the window first appears.
        view_->renderNow();
        window_->setGeometry(whole(frame.x), whole(frame.y), whole(frame.width), whole(frame.height));
        window_->show();
        window_->raise();
        // Mirrors the flag chosen above, so ignoresMouse matches the window as created.
        ignores_ = ignoresMouse;
    }

    // A fading window closes itself at the end of its fade.
    ~ScreenWindow() override
    {
        if (!fading_) {
            close();
        }
    }

    platform::Rect frame() const override
    {
        // Once the widget has been closed and deleted, the frame is an empty rect.
        if (!window_) {
            return {};
        }
        const QRect g = window_->geometry();
        return { double(g.x()), double(g.y()), double(g.width()), double(g.height()) };
    }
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
        if (window_ && window_->windowHandle()) {
            window_->windowHandle()->setFlag(Qt::WindowTransparentForInput, ignores);
        }
    }
    void orderBelow(const ScreenPanel& other) override
    {
        // This panel is stacked below other by raising other; a panel of another type, or one
        // whose window is gone, is ignored.
        if (const auto* above = dynamic_cast<const ScreenWindow*>(&other); above && above->window_) {
            above->window_->raise();
        }
    }
    void close() override
    {
        if (view_) {
            // The view is unmounted first, while the window that contains it still exists.
            view_->unmount();
        }
        if (window_) {
            window_->close(); // deletes it
        }
    }
    void fadeOut(double seconds, std::function<void()> done) override
    {
        // With no window left, the completion runs at once, so the caller still gets its callback.
        if (!window_) {
            if (done) {
                done();
            }
            return;
        }
        // The flag makes the destructor leave closing to the animation; ignoring the mouse lets
        // clicks pass through the window while it fades.
        fading_ = true;
        setIgnoresMouse(true);
        auto* fade = new QPropertyAnimation(window_, "windowOpacity", window_);
        // Seconds become milliseconds: 0.25 s gives 250.
        fade->setDuration(whole(seconds * 1000));
        fade->setStartValue(window_->windowOpacity());
        fade->setEndValue(0.0);
        // The guarded copy lets the finish handler skip close if the window was deleted during the
        // fade; using window_ as the connection context also drops the handler along with the
        // widget.
        QPointer<QWidget> window = window_;
        QObject::connect(fade, &QPropertyAnimation::finished, window_, [window, done = std::move(done)] {
            if (window) {
                window->close();
            }
            if (done) {
                done();
            }
        });
        // The animation deletes itself when it stops; it is also a child of the window.
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    bool isOpen() const override { return window_ && window_->isVisible(); }

private:
    // Guarded pointers that become null when Qt deletes the widget on close.
    QPointer<QWidget> window_;
    QPointer<HostingView> view_;
    // The input-transparency state last set on the window.
    bool ignores_ = true;
    bool fading_ = false;
};

} // namespace

std::shared_ptr<ScreenPanel> QtScreenPanels::show(std::function<View()> body,
    std::vector<async::Observable*> observed, platform::Rect frame, Level level, bool ignoresMouse)
{
    return std::make_shared<ScreenWindow>(std::move(body), observed, frame, level, ignoresMouse);
}

} // namespace nocturo::ui
