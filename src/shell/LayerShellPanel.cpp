#include "shell/LayerShellPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <wayland-client.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>

#include "platform/linux/wayland/LayerShell.h"
#include "platform/linux/wayland/ShmBuffers.h"
#include "shell/PanelWindow.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

namespace {

using platform::LayerShell;

// The panel's unmapped Qt window: it draws into its backing store as a shown window does, and says
// when a round of drawing is done.
class PanelWidget final : public QWidget {
public:
    PanelWidget()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_DontShowOnScreen);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
    }

    std::function<void()> painted;

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::UpdateRequest && painted) {
            painted();
        }
        return handled;
    }
};

class LayerWindow final : public LayerShellPanel,
                          public LayerShell::Surface,
                          public std::enable_shared_from_this<LayerWindow> {
public:
    LayerWindow(LayerShell& shell, std::function<View()> body,
        const std::vector<async::Observable*>& observed, platform::Rect frame, ScreenPanels::Level level,
        bool ignoresMouse)
        : shell_(&shell)
        , layerLevel_(level == ScreenPanels::Level::aboveDock ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY
                                                              : ZWLR_LAYER_SHELL_V1_LAYER_TOP)
        , ignores_(ignoresMouse)
    {
        widget_ = new PanelWidget();
        view_ = hostPanelView(*widget_, std::move(body), observed);
        asked_ = wholeRect(frame);
        widget_->setGeometry(asked_);
        widget_->painted = [this] { present(); };
        widget_->show(); // drawn, never mapped
        shell.add(this);
        createSurface();
        onWorkAreaChange(workArea_, [this] { workAreaChanged(); });
    }

    ~LayerWindow() override { close(); }

    platform::Rect frame() const override { return widget_ ? frameOf(*widget_) : platform::Rect {}; }

    void moveTo(platform::Point origin) override
    {
        if (!widget_) {
            return;
        }
        const QPoint to(whole(origin.x), whole(origin.y));
        if (to == asked_.topLeft() && surface_) {
            return;
        }
        asked_.moveTopLeft(to);
        // Anchored to an output's corner: another output, or another place on it, needs a new surface
        // (which also brings back one the compositor ended with its output).
        destroySurface();
        createSurface();
    }

    bool ignoresMouse() const override { return ignores_; }
    void setIgnoresMouse(bool ignores) override
    {
        ignores_ = ignores;
        applyInputRegion();
    }
    void setMouseArea(std::optional<platform::Rect> area) override
    {
        area_ = area;
        applyInputRegion();
    }

    void setClosedByDesktop(std::function<void()> closed) override { closedByDesktop_ = std::move(closed); }

    void whenShown(std::function<void()> shown) override
    {
        if (shown_) {
            if (shown) {
                shown();
            }
        } else {
            onShown_.push_back(std::move(shown));
        }
    }

    // The compositor stacks a surface once it shows it: the other goes above this one once this one has
    // been shown.
    void orderBelow(const ScreenPanel& other) override
    {
        const auto* above = dynamic_cast<const LayerWindow*>(&other);
        if (!above) {
            return;
        }
        if (shown_) {
            above->raise();
        } else {
            raiseWhenShown_ = above->weak_from_this();
        }
    }
    // A panel covering its screen that shows after a smaller one of its layer (the dusk effect and the
    // mascot, made on the same turn, each shown when its first frame is drawn) stays beneath it.
    void raiseSmallerOfItsLayer()
    {
        if (!shell_ || !coversScreen(asked_)) {
            return;
        }
        for (LayerShell::Surface* surface : std::vector<LayerShell::Surface*>(shell_->windows())) {
            auto* other = dynamic_cast<LayerWindow*>(surface);
            if (other && other != this && other->shown_ && other->layerLevel_ == layerLevel_
                && !coversScreen(other->asked_)) {
                other->raise();
            }
        }
    }
    // Only a new surface goes above the others of its layer; the panel itself stays as it was.
    void raise() const override
    {
        auto* self = const_cast<LayerWindow*>(this);
        if (self->surface_) {
            self->destroySurface();
            self->createSurface();
        }
    }

    void close() override
    {
        // A fading panel may hold the last reference to itself: let go once done here.
        const auto last = std::move(keepAlive_);
        if (fade_) {
            fade_->stop();
            fade_->deleteLater();
            fade_ = nullptr;
        }
        destroySurface();
        if (shell_) {
            shell_->remove(this);
            shell_ = nullptr;
        }
        if (view_) {
            view_->unmount();
        }
        if (widget_) {
            widget_->painted = nullptr;
            widget_->close(); // deletes it
        }
    }

    void fadeOut(double seconds, std::function<void()> done) override
    {
        if (!surface_ || !widget_) {
            close();
            if (done) {
                done();
            }
            return;
        }
        ignores_ = true;
        area_.reset();
        applyInputRegion();
        // The panel outlives its owner's last reference until the fade ends.
        keepAlive_ = shared_from_this();
        fade_ = new QVariantAnimation(widget_);
        fade_->setDuration(whole(seconds * 1000));
        fade_->setStartValue(opacity_);
        fade_->setEndValue(0.0);
        QObject::connect(fade_, &QVariantAnimation::valueChanged, fade_, [this](const QVariant& value) {
            opacity_ = value.toDouble();
            present();
        });
        QObject::connect(fade_, &QVariantAnimation::finished, fade_, [this, done = std::move(done)] {
            const auto last = keepAlive_;
            close();
            if (done) {
                done();
            }
        });
        fade_->start();
    }

    bool isOpen() const override { return widget_ && surface_; }

    wl_surface* surface() const override { return surface_; }

    // The pointer, in the panel's own points, from the shell (queued: Qt's handlers may close the
    // panel or open a menu's event loop, which must not happen inside the connection's reading).
    void pointerEntered(QPointF at) override
    {
        if (QWindow* window = target()) {
            QCoreApplication::postEvent(window, new QEnterEvent(at, at, onScreen(at)));
        }
        pointerMoved(at);
    }
    void pointerMoved(QPointF at) override
    {
        at_ = at;
        if (QWindow* window = target()) {
            QCoreApplication::postEvent(window,
                new QMouseEvent(QEvent::MouseMove, at, onScreen(at), Qt::NoButton, buttons_, Qt::NoModifier));
        }
    }
    void pointerButton(Qt::MouseButton button, bool pressed) override
    {
        buttons_.setFlag(button, pressed);
        if (QWindow* window = target()) {
            QCoreApplication::postEvent(window,
                new QMouseEvent(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, at_,
                    onScreen(at_), button, buttons_, Qt::NoModifier));
        }
    }
    void pointerLeft() override
    {
        if (QWindow* window = target()) {
            for (const Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton }) {
                if (buttons_.testFlag(button)) {
                    pointerButton(button, false);
                }
            }
            QCoreApplication::postEvent(window, new QEvent(QEvent::Leave));
        }
        buttons_ = {};
    }
    QPointF onScreen(QPointF at) const override
    {
        return widget_ ? at + QPointF(widget_->geometry().topLeft()) : at;
    }

    // The compositor closed the surface (its output went away, or Nocturo's KWin effect closed it at a
    // click, and fades it out): it goes at once, the compositor ignoring it from now on, and the owner
    // who asked to hear of that is told; otherwise the panel stays off screen until moved.
    void closedByCompositor()
    {
        destroySurface();
        if (closedByDesktop_ && widget_) {
            QMetaObject::invokeMethod(
                widget_, [closed = closedByDesktop_] { closed(); }, Qt::QueuedConnection);
        }
    }

    void forgetShell() override
    {
        destroySurface();
        shell_ = nullptr;
    }

private:
    QWindow* target() const { return widget_ ? widget_->windowHandle() : nullptr; }

    void createSurface()
    {
        if (!shell_ || !widget_ || surface_) {
            return;
        }
        // Kept out of the desktop's own bars, as the window manager keeps a window: a bar at the bottom
        // holds the tray, which the mascot must not cover. The compositor tells a layer surface nothing
        // of those bars (Plasma's is no layer surface), so the surface is placed from the output's edges
        // by the work area X is told. The panel's window goes where the surface shows, so that menus
        // and the pointer line up with it.
        const QScreen* screen = screenAsked();
        const QRect placed = placement(screen);
        placed_ = placed;
        widget_->move(placed.topLeft());
        const QRect full = screen ? screen->geometry() : placed;
        const int right = std::max(0, full.right() - placed.right());
        const int bottom = std::max(0, full.bottom() - placed.bottom());
        const LayerShell::Output* output = screen ? shell_->outputOf(screen->geometry()) : nullptr;
        surface_ = wl_compositor_create_surface(shell_->compositor);
        layer_ = zwlr_layer_shell_v1_get_layer_surface(
            shell_->layers, surface_, output ? output->output : nullptr, layerLevel_, layerNamespace());
        zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
        zwlr_layer_surface_v1_set_size(layer_, placed.width(), placed.height());
        zwlr_layer_surface_v1_set_anchor(
            layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
        zwlr_layer_surface_v1_set_margin(layer_, 0, right, bottom, 0);
        // Using the mascot never activates the application: the keyboard stays where the user typed.
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        configured_ = false;
        setInputRegion();
        wl_surface_commit(surface_);
    }

    const QScreen* screenAsked() const
    {
        const QScreen* screen = QGuiApplication::screenAt(asked_.center());
        return screen ? screen : QGuiApplication::primaryScreen();
    }

    // Where the owner put the panel, moved up and left into the work area of `screen`.
    QRect placement(const QScreen* screen) const
    {
        // A panel that covers its screen covers the bars too.
        const QRect usable = !screen ? asked_
            : coversScreen(asked_)   ? screen->geometry()
                                     : screen->availableGeometry();
        QRect placed = asked_;
        if (placed.right() > usable.right()) {
            placed.moveRight(usable.right());
        }
        if (placed.bottom() > usable.bottom()) {
            placed.moveBottom(usable.bottom());
        }
        return placed;
    }

    // A bar laid out after the panel was placed (both started at login), or one that gives its space
    // back, moves the panel with the work area. A surface the compositor ended stays off screen.
    void workAreaChanged()
    {
        if (surface_ && placement(screenAsked()) != placed_) {
            destroySurface();
            createSurface();
        }
    }

    // KWin activates a surface of the top layer at a click on it, keyboard or not, unless it names itself
    // a dock, which KWin keeps above ordinary windows and never focuses by itself: the mascot is used
    // without taking the keyboard from the window the user types in. Other compositors read the name
    // only as a label.
    const char* layerNamespace() const
    {
        return layerLevel_ == ZWLR_LAYER_SHELL_V1_LAYER_TOP ? "dock" : "nocturo";
    }

    void destroySurface()
    {
        if (frameCallback_) {
            wl_callback_destroy(frameCallback_);
            frameCallback_ = nullptr;
        }
        platform::destroyLayer(layer_, surface_);
        // A buffer shown on the destroyed surface may still be read; new ones are made for the next.
        buffers_.release();
        configured_ = false;
        shown_ = false;
    }

    // Shows what Qt last drew, at most once a compositor frame.
    void present()
    {
        if (!surface_ || !configured_ || !widget_) {
            return;
        }
        if (frameCallback_) {
            dirty_ = true;
            return;
        }
        const double ratio = widget_->devicePixelRatioF();
        const int scale = std::max(1, int(std::lround(ratio)));
        const QSize size = widget_->size() * scale;
        if (size.isEmpty()) {
            return;
        }
        if (buffers_.size() != size && !buffers_.make(shell_->shm, size)) {
            return;
        }
        platform::ShmBuffers::Buffer* free = buffers_.free();
        if (!free) {
            dirty_ = true;
            return;
        }
        dirty_ = false;
        QImage target(
            free->data, size.width(), size.height(), size.width() * 4, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        {
            QPainter painter(&target);
            painter.setOpacity(opacity_);
            const QImage* drawn = backingImage();
            if (drawn && drawn->size() == size) {
                painter.drawImage(0, 0, *drawn);
            } else {
                painter.scale(scale, scale);
                widget_->render(&painter, {}, {}, QWidget::DrawChildren);
            }
        }
        free->busy = true;
        wl_surface_set_buffer_scale(surface_, scale);
        wl_surface_attach(surface_, free->buffer, 0, 0);
        wl_surface_damage(surface_, 0, 0, widget_->width(), widget_->height());
        frameCallback_ = wl_surface_frame(surface_);
        wl_callback_add_listener(frameCallback_, &frameListener, this);
        wl_surface_commit(surface_);
    }

    // The xcb backing store keeps what was drawn in an image between rounds of drawing.
    const QImage* backingImage() const
    {
        QBackingStore* store = widget_ ? widget_->backingStore() : nullptr;
        QPaintDevice* device = store ? store->paintDevice() : nullptr;
        if (!device || device->devType() != QInternal::Image) {
            return nullptr;
        }
        const auto* image = static_cast<const QImage*>(device);
        return image->format() == QImage::Format_ARGB32_Premultiplied ? image : nullptr;
    }

    // The mouse area where one is named, else all of the panel or nothing.
    QRect inputArea() const
    {
        if (area_) {
            return wholeRect(*area_);
        }
        return !ignores_ && widget_ ? QRect(QPoint(), widget_->size()) : QRect();
    }

    void applyInputRegion()
    {
        if (surface_ && inputArea() != shownInput_) {
            setInputRegion();
            wl_surface_commit(surface_);
        }
    }

    void setInputRegion()
    {
        if (!shell_ || !surface_) {
            return;
        }
        shownInput_ = inputArea();
        wl_region* region = wl_compositor_create_region(shell_->compositor);
        if (!shownInput_.isEmpty()) {
            wl_region_add(
                region, shownInput_.x(), shownInput_.y(), shownInput_.width(), shownInput_.height());
        }
        wl_surface_set_input_region(surface_, region);
        wl_region_destroy(region);
    }

    static void configure(
        void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t, std::uint32_t)
    {
        auto* self = static_cast<LayerWindow*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        if (!self->configured_) {
            self->configured_ = true;
            self->present();
        }
    }
    static void closed(void* data, zwlr_layer_surface_v1*)
    {
        static_cast<LayerWindow*>(data)->closedByCompositor();
    }
    static constexpr zwlr_layer_surface_v1_listener layerListener { &configure, &closed };

    static void frameDone(void* data, wl_callback* callback, std::uint32_t)
    {
        auto* self = static_cast<LayerWindow*>(data);
        wl_callback_destroy(callback);
        self->frameCallback_ = nullptr;
        if (!self->shown_) {
            self->shown_ = true;
            if (const auto above = std::exchange(self->raiseWhenShown_, {}).lock()) {
                above->raise();
            }
            self->raiseSmallerOfItsLayer();
            for (auto& shown : std::exchange(self->onShown_, {})) {
                if (shown) {
                    shown();
                }
            }
        }
        if (self->dirty_) {
            self->present();
        }
    }
    static constexpr wl_callback_listener frameListener { &frameDone };

    LayerShell* shell_;
    QPointer<PanelWidget> widget_;
    QPointer<HostingView> view_;
    QRect asked_; // where its owner put it
    QRect placed_; // where the surface shows
    QObject workArea_; // holds the work area's watch while the panel lives
    zwlr_layer_shell_v1_layer layerLevel_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wl_callback* frameCallback_ = nullptr;
    // A buffer the compositor gives back lets a round of drawing that waited for one show.
    platform::ShmBuffers buffers_ { [this] {
        if (dirty_ && !frameCallback_) {
            present();
        }
    } };
    bool configured_ = false;
    bool dirty_ = false;
    bool ignores_ = true;
    std::function<void()> closedByDesktop_;
    bool shown_ = false; // the compositor has shown the surface (a frame of it is done)
    std::weak_ptr<const LayerWindow> raiseWhenShown_;
    std::vector<std::function<void()>> onShown_; // called when first shown
    std::optional<platform::Rect> area_;
    QRect shownInput_; // the surface's input region
    double opacity_ = 1;
    QVariantAnimation* fade_ = nullptr;
    std::shared_ptr<LayerWindow> keepAlive_;
    QPointF at_;
    Qt::MouseButtons buttons_;
};

// The compositor's layer shell, for a program whose windows go through Xwayland; none otherwise.
LayerShell* layerShell()
{
    static const bool throughXwayland = xProgramInWaylandSession();
    return throughXwayland ? LayerShell::shared() : nullptr;
}

} // namespace

bool LayerShellPanel::available()
{
    return layerShell() != nullptr;
}

std::shared_ptr<LayerShellPanel> LayerShellPanel::show(std::function<View()> body,
    const std::vector<async::Observable*>& observed, platform::Rect frame, ScreenPanels::Level level,
    bool ignoresMouse)
{
    LayerShell* shell = layerShell();
    if (!shell) {
        return nullptr;
    }
    return std::make_shared<LayerWindow>(*shell, std::move(body), observed, frame, level, ignoresMouse);
}

std::optional<platform::Point> LayerShellPanel::pointer()
{
    LayerShell* shell = layerShell();
    const auto at = shell ? shell->pointerOnScreen() : std::nullopt;
    if (!at) {
        return std::nullopt;
    }
    return platform::Point { double(at->x()), double(at->y()) };
}

} // namespace nocturo::ui
