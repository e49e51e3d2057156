#include "shell/LayerShellPanel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

// The protocol's tables, with the C linkage its header declares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "wlr-layer-shell-unstable-v1-protocol.c"
#include "xdg-shell-protocol.c"
}
#pragma GCC diagnostic pop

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

#include "platform/linux/wayland/WaylandConnection.h"
#include "shell/PanelWindow.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

namespace {

class LayerWindow;

// Ends a layer surface and the surface under it.
void destroyLayer(zwlr_layer_surface_v1*& layer, wl_surface*& surface)
{
    if (layer) {
        zwlr_layer_surface_v1_destroy(layer);
        layer = nullptr;
    }
    if (surface) {
        wl_surface_destroy(surface);
        surface = nullptr;
    }
}

// A pool of `size` bytes of fresh shared memory (which reads as zeros) for the compositor to read.
wl_shm_pool* sharedPool(wl_shm* shm, std::size_t size, void** map)
{
    const int fd = memfd_create("nocturo-panel", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (map) {
        *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (*map == MAP_FAILED) {
            *map = nullptr;
            ::close(fd);
            return nullptr;
        }
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(size));
    ::close(fd);
    return pool;
}

// The compositor's layer shell, output list and pointer on the process's one Wayland connection, made on
// first use and kept until the application ends.
class LayerShell final : public QObject {
public:
    struct Output {
        wl_output* output = nullptr;
        std::uint32_t name = 0;
        int x = 0, y = 0, pixelWidth = 0, pixelHeight = 0, scale = 1;
        QRect logical() const { return { x, y, pixelWidth / scale, pixelHeight / scale }; }
    };

    static LayerShell* shared()
    {
        static bool tried = false;
        static QPointer<LayerShell> instance;
        if (!tried) {
            tried = true;
            auto* made = new LayerShell();
            if (made->usable()) {
                made->setParent(QCoreApplication::instance());
                instance = made;
            } else {
                delete made;
            }
        }
        return instance && !instance->wayland_->broken() ? instance.data() : nullptr;
    }

    ~LayerShell() override;

    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layers = nullptr;
    std::vector<Output> outputs;

    // Where the pointer is on the screen while it is over one of our surfaces.
    std::optional<QPoint> pointerOnScreen() const;
    void add(LayerWindow* window) { windows_.push_back(window); }
    const std::vector<LayerWindow*>& windows() const { return windows_; }
    void remove(LayerWindow* window);
    // The output showing that part of the desktop, if any.
    const Output* outputOf(QRect area) const;

private:
    LayerShell();
    bool usable() const { return wayland_ && compositor && shm && layers; }
    // The compositor is gone: the panels are off screen for good.
    void forgetWindows();
    LayerWindow* windowOf(wl_surface* surface) const;
    void addOutput(const platform::WaylandConnection::Global& global);
    void removeOutput(std::uint32_t name);

    static void outputGeometry(void* data, wl_output* output, std::int32_t x, std::int32_t y, std::int32_t,
        std::int32_t, std::int32_t, const char*, const char*, std::int32_t);
    static void outputMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
        std::int32_t height, std::int32_t);
    static void outputDone(void*, wl_output*) { }
    static void outputScale(void* data, wl_output* output, std::int32_t factor);
    static constexpr wl_output_listener outputListener { &outputGeometry, &outputMode, &outputDone,
        &outputScale };
    Output* find(wl_output* output);

    static void seatCapabilities(void* data, wl_seat*, std::uint32_t capabilities);
    static void seatName(void*, wl_seat*, const char*) { }
    static constexpr wl_seat_listener seatListener { &seatCapabilities, &seatName };

    static void pointerEnter(
        void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    static void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*);
    static void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y);
    static void pointerButton(
        void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state);
    static void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) { }
    static constexpr wl_pointer_listener pointerListener { &pointerEnter, &pointerLeave, &pointerMotion,
        &pointerButton, &pointerAxis };

    // While a menu opened from a panel is up, a clear surface under it over the whole screen: X's
    // pointer grab, which closes a menu at a click elsewhere, sees no click on a native window, so the
    // compositor hands that click to this surface instead, and the menu closes as it would on X.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void openCatcher(QWidget* menu);
    void closeCatcher();
    static void catcherConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
        std::uint32_t width, std::uint32_t height);
    static void catcherClosed(void* data, zwlr_layer_surface_v1*)
    {
        static_cast<LayerShell*>(data)->closeCatcher();
    }
    static constexpr zwlr_layer_surface_v1_listener catcherListener { &catcherConfigure, &catcherClosed };
    QPointer<QWidget> menu_;
    wl_surface* catcher_ = nullptr;
    zwlr_layer_surface_v1* catcherLayer_ = nullptr;
    wl_buffer* catcherBuffer_ = nullptr;
    bool onCatcher_ = false;

    std::shared_ptr<platform::WaylandConnection> wayland_;
    platform::WaylandConnection::Subscription outputsWatch_;
    platform::WaylandConnection::Subscription brokenWatch_;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    std::vector<LayerWindow*> windows_;
    LayerWindow* focus_ = nullptr;
    QPointF focusAt_;
};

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

class LayerWindow final : public LayerShellPanel, public std::enable_shared_from_this<LayerWindow> {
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
        for (LayerWindow* other : std::vector<LayerWindow*>(shell_->windows())) {
            if (other != this && other->shown_ && other->layerLevel_ == layerLevel_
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

    wl_surface* surface() const { return surface_; }

    // The pointer, in the panel's own points, from the shell (queued: Qt's handlers may close the
    // panel or open a menu's event loop, which must not happen inside the connection's reading).
    void pointerEntered(QPointF at)
    {
        if (QWindow* window = target()) {
            QCoreApplication::postEvent(window, new QEnterEvent(at, at, onScreen(at)));
        }
        pointerMoved(at);
    }
    void pointerMoved(QPointF at)
    {
        at_ = at;
        if (QWindow* window = target()) {
            QCoreApplication::postEvent(window,
                new QMouseEvent(QEvent::MouseMove, at, onScreen(at), Qt::NoButton, buttons_, Qt::NoModifier));
        }
    }
    void pointerButton(Qt::MouseButton button, bool pressed)
    {
        buttons_.setFlag(button, pressed);
        if (QWindow* window = target()) {
            QCoreApplication::postEvent(window,
                new QMouseEvent(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, at_,
                    onScreen(at_), button, buttons_, Qt::NoModifier));
        }
    }
    void pointerLeft()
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
    QPointF onScreen(QPointF at) const { return widget_ ? at + QPointF(widget_->geometry().topLeft()) : at; }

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

    void forgetShell()
    {
        destroySurface();
        shell_ = nullptr;
    }

private:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        uchar* data = nullptr;
        bool busy = false;
    };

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
        destroyLayer(layer_, surface_);
        // A buffer shown on the destroyed surface may still be read; new ones are made for the next.
        releaseBuffers();
        configured_ = false;
        shown_ = false;
    }

    void releaseBuffers()
    {
        for (Buffer& b : buffers_) {
            if (b.buffer) {
                wl_buffer_destroy(b.buffer);
            }
            b = {};
        }
        if (pool_) {
            wl_shm_pool_destroy(pool_);
            pool_ = nullptr;
        }
        if (map_) {
            munmap(map_, mapSize_);
            map_ = nullptr;
            mapSize_ = 0;
        }
        bufferSize_ = {};
    }

    bool makeBuffers(QSize size)
    {
        releaseBuffers();
        const int stride = size.width() * 4;
        const std::size_t one = std::size_t(stride) * std::size_t(size.height());
        pool_ = sharedPool(shell_->shm, one * buffers_.size(), &map_);
        if (!pool_) {
            return false;
        }
        mapSize_ = one * buffers_.size();
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            Buffer& b = buffers_[i];
            b.data = static_cast<uchar*>(map_) + i * one;
            b.buffer = wl_shm_pool_create_buffer(
                pool_, int(i * one), size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
            wl_buffer_add_listener(b.buffer, &bufferListener, this);
        }
        bufferSize_ = size;
        return true;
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
        if (bufferSize_ != size && !makeBuffers(size)) {
            return;
        }
        const auto free
            = std::find_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return !b.busy; });
        if (free == buffers_.end()) {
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
        }
        if (self->dirty_) {
            self->present();
        }
    }
    static constexpr wl_callback_listener frameListener { &frameDone };

    static void released(void* data, wl_buffer* buffer)
    {
        auto* self = static_cast<LayerWindow*>(data);
        for (Buffer& b : self->buffers_) {
            if (b.buffer == buffer) {
                b.busy = false;
            }
        }
        if (self->dirty_ && !self->frameCallback_) {
            self->present();
        }
    }
    static constexpr wl_buffer_listener bufferListener { &released };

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
    wl_shm_pool* pool_ = nullptr;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::array<Buffer, 2> buffers_ {};
    QSize bufferSize_;
    bool configured_ = false;
    bool dirty_ = false;
    bool ignores_ = true;
    std::function<void()> closedByDesktop_;
    bool shown_ = false; // the compositor has shown the surface (a frame of it is done)
    std::weak_ptr<const LayerWindow> raiseWhenShown_;
    std::optional<platform::Rect> area_;
    QRect shownInput_; // the surface's input region
    double opacity_ = 1;
    QVariantAnimation* fade_ = nullptr;
    std::shared_ptr<LayerWindow> keepAlive_;
    QPointF at_;
    Qt::MouseButtons buttons_;
};

LayerShell::LayerShell()
{
    if (!xProgramInWaylandSession()) {
        return;
    }
    wayland_ = platform::WaylandConnection::shared();
    if (!wayland_ || wayland_->broken()) {
        return;
    }
    compositor = static_cast<wl_compositor*>(wayland_->bind(wl_compositor_interface, 4));
    shm = static_cast<wl_shm*>(wayland_->bind(wl_shm_interface, 1));
    layers = static_cast<zwlr_layer_shell_v1*>(wayland_->bind(zwlr_layer_shell_v1_interface, 4));
    seat_ = static_cast<wl_seat*>(wayland_->bind(wl_seat_interface, 3));
    if (seat_) {
        wl_seat_add_listener(seat_, &seatListener, this);
    }
    for (const auto& global : std::vector(wayland_->globals())) {
        addOutput(global);
    }
    outputsWatch_ = wayland_->watchGlobals(
        [this](const platform::WaylandConnection::Global& global) { addOutput(global); },
        [this](std::uint32_t name) { removeOutput(name); });
    // What the outputs and the seat tell of themselves.
    if (!wayland_->roundtrip() || !usable()) {
        return;
    }
    brokenWatch_ = wayland_->onBroken([this] { forgetWindows(); });
    QCoreApplication::instance()->installEventFilter(this);
}

LayerShell::~LayerShell()
{
    closeCatcher();
    for (LayerWindow* window : std::vector<LayerWindow*>(windows_)) {
        window->forgetShell();
    }
    if (pointer_) {
        wl_pointer_destroy(pointer_);
    }
    if (seat_) {
        wl_seat_destroy(seat_);
    }
    for (const Output& o : outputs) {
        wl_output_destroy(o.output);
    }
    if (layers) {
        zwlr_layer_shell_v1_destroy(layers);
    }
    if (shm) {
        wl_shm_destroy(shm);
    }
    if (compositor) {
        wl_compositor_destroy(compositor);
    }
}

void LayerShell::forgetWindows()
{
    for (LayerWindow* window : std::vector<LayerWindow*>(windows_)) {
        window->forgetShell();
    }
    windows_.clear();
    focus_ = nullptr;
}

void LayerShell::remove(LayerWindow* window)
{
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    if (focus_ == window) {
        focus_ = nullptr;
    }
}

LayerWindow* LayerShell::windowOf(wl_surface* surface) const
{
    if (!surface) {
        return nullptr;
    }
    const auto it = std::find_if(windows_.begin(), windows_.end(),
        [surface](const LayerWindow* w) { return w->surface() == surface; });
    return it == windows_.end() ? nullptr : *it;
}

std::optional<QPoint> LayerShell::pointerOnScreen() const
{
    if (!focus_) {
        return std::nullopt;
    }
    return focus_->onScreen(focusAt_).toPoint();
}

const LayerShell::Output* LayerShell::outputOf(QRect area) const
{
    const auto it = std::find_if(outputs.begin(), outputs.end(),
        [area](const Output& o) { return o.pixelWidth > 0 && o.logical().contains(area.center()); });
    if (it != outputs.end()) {
        return &*it;
    }
    return nullptr;
}

LayerShell::Output* LayerShell::find(wl_output* output)
{
    const auto it = std::find_if(
        outputs.begin(), outputs.end(), [output](const Output& o) { return o.output == output; });
    return it == outputs.end() ? nullptr : &*it;
}

void LayerShell::addOutput(const platform::WaylandConnection::Global& global)
{
    if (global.interface != wl_output_interface.name) {
        return;
    }
    Output output;
    output.name = global.name;
    output.output = static_cast<wl_output*>(wayland_->bind(global, wl_output_interface, 2));
    wl_output_add_listener(output.output, &outputListener, this);
    outputs.push_back(output);
}

void LayerShell::removeOutput(std::uint32_t name)
{
    const auto it
        = std::find_if(outputs.begin(), outputs.end(), [name](const Output& o) { return o.name == name; });
    if (it != outputs.end()) {
        wl_output_destroy(it->output);
        outputs.erase(it);
    }
}

void LayerShell::outputGeometry(void* data, wl_output* output, std::int32_t x, std::int32_t y, std::int32_t,
    std::int32_t, std::int32_t, const char*, const char*, std::int32_t)
{
    if (Output* o = static_cast<LayerShell*>(data)->find(output)) {
        o->x = x;
        o->y = y;
    }
}

void LayerShell::outputMode(
    void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t)
{
    Output* o = static_cast<LayerShell*>(data)->find(output);
    if (o && (flags & WL_OUTPUT_MODE_CURRENT)) {
        o->pixelWidth = width;
        o->pixelHeight = height;
    }
}

void LayerShell::outputScale(void* data, wl_output* output, std::int32_t factor)
{
    if (Output* o = static_cast<LayerShell*>(data)->find(output)) {
        o->scale = std::max(1, factor);
    }
}

void LayerShell::seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities)
{
    auto* self = static_cast<LayerShell*>(data);
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (pointer && !self->pointer_) {
        self->pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(self->pointer_, &pointerListener, self);
    } else if (!pointer && self->pointer_) {
        // The last pointing device went away: whatever it held is let go.
        if (self->focus_) {
            self->focus_->pointerLeft();
        }
        wl_pointer_destroy(self->pointer_);
        self->pointer_ = nullptr;
        self->focus_ = nullptr;
        self->onCatcher_ = false;
    }
}

void LayerShell::pointerEnter(
    void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
{
    auto* self = static_cast<LayerShell*>(data);
    self->focus_ = self->windowOf(surface);
    self->onCatcher_ = surface && surface == self->catcher_;
    self->focusAt_ = { wl_fixed_to_double(x), wl_fixed_to_double(y) };
    if (self->focus_) {
        self->focus_->pointerEntered(self->focusAt_);
    }
}

void LayerShell::pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*)
{
    auto* self = static_cast<LayerShell*>(data);
    if (self->focus_) {
        self->focus_->pointerLeft();
    }
    self->focus_ = nullptr;
    self->onCatcher_ = false;
}

void LayerShell::pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    auto* self = static_cast<LayerShell*>(data);
    self->focusAt_ = { wl_fixed_to_double(x), wl_fixed_to_double(y) };
    if (self->focus_) {
        self->focus_->pointerMoved(self->focusAt_);
    }
}

void LayerShell::pointerButton(
    void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state)
{
    auto* self = static_cast<LayerShell*>(data);
    // The kernel's codes for the three buttons (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE).
    Qt::MouseButton which = Qt::NoButton;
    switch (button) {
    case 0x110:
        which = Qt::LeftButton;
        break;
    case 0x111:
        which = Qt::RightButton;
        break;
    case 0x112:
        which = Qt::MiddleButton;
        break;
    default:
        return;
    }
    if (self->focus_) {
        self->focus_->pointerButton(which, state == WL_POINTER_BUTTON_STATE_PRESSED);
    } else if (self->onCatcher_ && state == WL_POINTER_BUTTON_STATE_PRESSED && self->menu_) {
        // Queued: closing ends the menu's own event loop, which must not happen inside this reading.
        QMetaObject::invokeMethod(self->menu_, &QWidget::close, Qt::QueuedConnection);
    }
}

bool LayerShell::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow() || widget->windowType() != Qt::Popup) {
        return false;
    }
    if (type == QEvent::Show && !menu_ && focus_) {
        // Opened from a panel, which has the pointer.
        openCatcher(widget);
    } else if (type == QEvent::Hide && widget == menu_) {
        closeCatcher();
    }
    return false;
}

void LayerShell::openCatcher(QWidget* menu)
{
    menu_ = menu;
    catcher_ = wl_compositor_create_surface(compositor);
    // KWin types a layer surface by its namespace: Nocturo's KWin effect, which closes our surfaces that
    // cover a screen at a click, knows this one from the full-screen effects (ordinary windows) by it.
    catcherLayer_ = zwlr_layer_shell_v1_get_layer_surface(
        layers, catcher_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "on-screen-display");
    zwlr_layer_surface_v1_add_listener(catcherLayer_, &catcherListener, this);
    zwlr_layer_surface_v1_set_anchor(catcherLayer_,
        ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
            | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(catcherLayer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(catcherLayer_, 0);
    wl_surface_commit(catcher_);
}

void LayerShell::catcherConfigure(
    void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width, std::uint32_t height)
{
    auto* self = static_cast<LayerShell*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (self->catcherBuffer_ || width == 0 || height == 0) {
        return;
    }
    // Zeros are a clear picture, whose untouched pages take no memory.
    wl_shm_pool* pool = sharedPool(self->shm, std::size_t(width) * height * 4, nullptr);
    if (!pool) {
        return;
    }
    self->catcherBuffer_
        = wl_shm_pool_create_buffer(pool, 0, int(width), int(height), int(width) * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    wl_surface_attach(self->catcher_, self->catcherBuffer_, 0, 0);
    wl_surface_commit(self->catcher_);
}

void LayerShell::closeCatcher()
{
    menu_ = nullptr;
    onCatcher_ = false;
    destroyLayer(catcherLayer_, catcher_);
    if (catcherBuffer_) {
        wl_buffer_destroy(catcherBuffer_);
        catcherBuffer_ = nullptr;
    }
}

} // namespace

bool LayerShellPanel::available()
{
    return LayerShell::shared() != nullptr;
}

std::shared_ptr<LayerShellPanel> LayerShellPanel::show(std::function<View()> body,
    const std::vector<async::Observable*>& observed, platform::Rect frame, ScreenPanels::Level level,
    bool ignoresMouse)
{
    LayerShell* shell = LayerShell::shared();
    if (!shell) {
        return nullptr;
    }
    return std::make_shared<LayerWindow>(*shell, std::move(body), observed, frame, level, ignoresMouse);
}

std::optional<platform::Point> LayerShellPanel::pointer()
{
    LayerShell* shell = LayerShell::shared();
    const auto at = shell ? shell->pointerOnScreen() : std::nullopt;
    if (!at) {
        return std::nullopt;
    }
    return platform::Point { double(at->x()), double(at->y()) };
}

} // namespace nocturo::ui
