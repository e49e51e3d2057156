/*
 * Gives the process's Wayland panels their layer shell, outputs and pointer, and closes a panel's
 * popup menu on a click elsewhere. shared() builds one LayerShell on the shared WaylandConnection:
 * it binds the globals, tracks each wl_output's position, current mode and scale, and follows the
 * seat's pointer. Pointer events go to whichever registered Surface owns the entered wl_surface.
 * An application-wide event filter watches popups: when one shows while the pointer is over a
 * panel, openCatcher() puts a clear full-screen layer surface under it, and a press on that
 * surface closes the menu. When the connection breaks, every registered Surface is told through
 * forgetShell().
 */
#include "platform/linux/wayland/LayerShell.h"

#include <algorithm>
#include <cstddef>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "platform/linux/wayland/ShmBuffers.h"
#include "xdg-shell-client-protocol.h"

// The protocol's tables, with the C linkage its header declares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "wlr-layer-shell-unstable-v1-protocol.c"
#include "xdg-shell-protocol.c"
}
#pragma GCC diagnostic pop

namespace nocturo::platform {

// Destroys the role object before its surface and nulls both handles, so a second call does
// nothing.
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

// A single attempt is made: after a failure, or after the instance is deleted when the application
// object goes, this returns nullptr for good.
LayerShell* LayerShell::shared()
{
    static bool tried = false;
    static QPointer<LayerShell> instance;
    if (!tried) {
        tried = true;
        auto* made = new LayerShell();
        // Parenting to the application object deletes the shell when the application ends, and the
        // QPointer then reads null.
        if (made->usable()) {
            made->setParent(QCoreApplication::instance());
            instance = made;
        } else {
            delete made;
        }
    }
    return instance && !instance->wayland_->broken() ? instance.data() : nullptr;
}

// A constructor that stops early leaves usable() false, and shared() then deletes the object; the
// destructor frees whatever was bound.
LayerShell::LayerShell()
{
    wayland_ = WaylandConnection::shared();
    if (!wayland_ || wayland_->broken()) {
        return;
    }
    compositor = static_cast<wl_compositor*>(wayland_->bind(wl_compositor_interface, 4));
    shm = static_cast<wl_shm*>(wayland_->bind(wl_shm_interface, 1));
    layers = static_cast<zwlr_layer_shell_v1*>(wayland_->bind(zwlr_layer_shell_v1_interface, 4));
    // Seat version 3 and output version 2 keep the compositor's events within the entries of the
    // fixed listener tables below.
    seat_ = static_cast<wl_seat*>(wayland_->bind(wl_seat_interface, 3));
    if (seat_) {
        wl_seat_add_listener(seat_, &seatListener, this);
    }
    // The loop runs over a copy, so it stays valid even if the global list changes while it runs.
    for (const auto& global : std::vector(wayland_->globals())) {
        addOutput(global);
    }
    // Outputs the compositor adds or removes later are kept in step for as long as outputsWatch_
    // is held.
    outputsWatch_
        = wayland_->watchGlobals([this](const WaylandConnection::Global& global) { addOutput(global); },
            [this](std::uint32_t name) { removeOutput(name); });
    // What the outputs and the seat tell of themselves.
    if (!wayland_->roundtrip() || !usable()) {
        return;
    }
    // The watch is registered only once the shell is usable.
    brokenWatch_ = wayland_->onBroken([this] { forgetWindows(); });
    // The filter is installed on the application object, so it sees Show and Hide for every
    // widget; see eventFilter().
    QCoreApplication::instance()->installEventFilter(this);
}

LayerShell::~LayerShell()
{
    closeCatcher();
    // The loop runs over a copy, so a Surface that changes windows_ from forgetShell() does not
    // disturb it.
    for (Surface* window : std::vector<Surface*>(windows_)) {
        window->forgetShell();
    }
    // The pointer is released before the seat it was taken from.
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
    // After the list is cleared, later remove() calls from these surfaces find nothing and do
    // nothing.
    for (Surface* window : std::vector<Surface*>(windows_)) {
        window->forgetShell();
    }
    windows_.clear();
    focus_ = nullptr;
}

void LayerShell::remove(Surface* window)
{
    // Every entry for the window goes, including any duplicates left by calling add() more than
    // once.
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    if (focus_ == window) {
        focus_ = nullptr;
    }
}

// Returns nullptr for a null surface and for surfaces we do not own, such as the catcher.
LayerShell::Surface* LayerShell::windowOf(wl_surface* surface) const
{
    if (!surface) {
        return nullptr;
    }
    const auto it = std::find_if(
        windows_.begin(), windows_.end(), [surface](const Surface* w) { return w->surface() == surface; });
    return it == windows_.end() ? nullptr : *it;
}

std::optional<QPoint> LayerShell::pointerOnScreen() const
{
    if (!focus_) {
        return std::nullopt;
    }
    // The surface turns its own coordinates into screen coordinates, and toPoint() rounds them:
    // (10.6, 3.2) becomes (11, 3).
    return focus_->onScreen(focusAt_).toPoint();
}

const LayerShell::Output* LayerShell::outputOf(QRect area) const
{
    // Takes the first output whose logical rectangle holds the area's centre. An output with no
    // current mode yet is skipped. For example, 3840x2160 pixels at scale 2 placed at x 1920 gives
    // the rectangle (1920, 0, 1920x1080), so an area centred at (2500, 400) picks it.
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

void LayerShell::addOutput(const WaylandConnection::Global& global)
{
    if (global.interface != wl_output_interface.name) {
        return;
    }
    // The output starts with no mode and scale 1; geometry, mode and scale fill in as their events
    // arrive.
    Output output;
    output.name = global.name;
    output.output = static_cast<wl_output*>(wayland_->bind(global, wl_output_interface, 2));
    wl_output_add_listener(output.output, &outputListener, this);
    outputs.push_back(output);
}

void LayerShell::removeOutput(std::uint32_t name)
{
    // Receives every removed global, not only outputs; a name with no matching output is ignored.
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
    // Only the mode marked current is recorded; the other modes the output lists are ignored.
    if (o && (flags & WL_OUTPUT_MODE_CURRENT)) {
        o->pixelWidth = width;
        o->pixelHeight = height;
    }
}

void LayerShell::outputScale(void* data, wl_output* output, std::int32_t factor)
{
    if (Output* o = static_cast<LayerShell*>(data)->find(output)) {
        // Clamped to at least 1, so logical() never divides by zero.
        o->scale = std::max(1, factor);
    }
}

void LayerShell::seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities)
{
    auto* self = static_cast<LayerShell*>(data);
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    // The pointer is created when the seat gains the capability and torn down when it loses it, so
    // at most one is held.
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
    // focus_ is null when the pointer enters a surface that is not a registered window; the
    // catcher is tracked through onCatcher_ instead.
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
    // The position is stored even without focus, so focusAt_ always holds the latest point.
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
    // Any other button is dropped here: it is neither passed on nor used to close the menu.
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
    // A registered window gets both presses and releases; on the catcher only a press closes the
    // menu.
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
    // Never consumes an event: it always returns false, so Qt handles every event as usual.
    if (type != QEvent::Show && type != QEvent::Hide) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow() || widget->windowType() != Qt::Popup) {
        return false;
    }
    // A popup shown while a menu is already tracked, or while the pointer is over none of our
    // surfaces, gets no catcher.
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
    // Without a buffer yet, the catcher's first commit only asks the compositor for a configure;
    // catcherConfigure() then attaches the picture.
    menu_ = menu;
    catcher_ = wl_compositor_create_surface(compositor);
    // KWin types a layer surface by its namespace: Nocturo's KWin effect, which closes our surfaces that
    // cover a screen at a click, knows this one from the full-screen effects (ordinary windows) by it.
    catcherLayer_ = zwlr_layer_shell_v1_get_layer_surface(
        layers, catcher_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "on-screen-display");
    zwlr_layer_surface_v1_add_listener(catcherLayer_, &catcherListener, this);
    // Anchored to all four edges with no size set, so the compositor stretches it over the output
    // it picks, since no output is given.
    zwlr_layer_surface_v1_set_anchor(catcherLayer_,
        ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
            | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // An exclusive zone of -1 keeps other surfaces' exclusive zones from pushing it, so it covers
    // the whole output.
    zwlr_layer_surface_v1_set_exclusive_zone(catcherLayer_, -1);
    // Taking no keyboard leaves the keys with the menu.
    zwlr_layer_surface_v1_set_keyboard_interactivity(catcherLayer_, 0);
    wl_surface_commit(catcher_);
}

void LayerShell::catcherConfigure(
    void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width, std::uint32_t height)
{
    auto* self = static_cast<LayerShell*>(data);
    // Each configure is acknowledged, but only the first nonzero size gets a buffer; later sizes
    // keep that buffer.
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
    // The pool handle can go once the buffer is made; the buffer keeps its memory.
    wl_shm_pool_destroy(pool);
    wl_surface_attach(self->catcher_, self->catcherBuffer_, 0, 0);
    wl_surface_commit(self->catcher_);
}

// Reached from the destructor, from a popup's Hide and from the compositor's closed event; every
// handle is checked, so running it with no catcher open does nothing.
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

} // namespace nocturo::platform
