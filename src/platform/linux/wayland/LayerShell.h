#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>

#include <wayland-client.h>

#include "platform/linux/wayland/WaylandConnection.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

class QWidget;

namespace nocturo::platform {

// Ends a layer surface and the surface under it.
void destroyLayer(zwlr_layer_surface_v1*& layer, wl_surface*& surface);

// The compositor's layer shell, output list and pointer on the process's one Wayland connection, made on
// first use and kept until the application ends.
class LayerShell final : public QObject {
public:
    // One of our surfaces on the layer shell: it hears the pointer while the pointer is over it.
    class Surface {
    public:
        virtual ~Surface() = default;
        virtual wl_surface* surface() const = 0;
        // Where the pointer is, in the surface's own points.
        virtual void pointerEntered(QPointF at) = 0;
        virtual void pointerMoved(QPointF at) = 0;
        virtual void pointerButton(Qt::MouseButton button, bool pressed) = 0;
        virtual void pointerLeft() = 0;
        // A point of the surface on the screen.
        virtual QPointF onScreen(QPointF at) const = 0;
        // The shell has gone: the surface is off screen for good.
        virtual void forgetShell() = 0;
    };

    struct Output {
        wl_output* output = nullptr;
        std::uint32_t name = 0;
        int x = 0, y = 0, pixelWidth = 0, pixelHeight = 0, scale = 1;
        QRect logical() const { return { x, y, pixelWidth / scale, pixelHeight / scale }; }
    };

    // Made on first use; nothing when the compositor has no layer shell, or once it has gone away.
    static LayerShell* shared();

    ~LayerShell() override;

    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layers = nullptr;
    std::vector<Output> outputs;

    // Where the pointer is on the screen while it is over one of our surfaces.
    std::optional<QPoint> pointerOnScreen() const;
    void add(Surface* window) { windows_.push_back(window); }
    const std::vector<Surface*>& windows() const { return windows_; }
    void remove(Surface* window);
    // The output showing that part of the desktop, if any.
    const Output* outputOf(QRect area) const;

private:
    LayerShell();
    bool usable() const { return wayland_ && compositor && shm && layers; }
    // The compositor is gone: the panels are off screen for good.
    void forgetWindows();
    Surface* windowOf(wl_surface* surface) const;
    void addOutput(const WaylandConnection::Global& global);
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

    std::shared_ptr<WaylandConnection> wayland_;
    WaylandConnection::Subscription outputsWatch_;
    WaylandConnection::Subscription brokenWatch_;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    std::vector<Surface*> windows_;
    Surface* focus_ = nullptr;
    QPointF focusAt_;
};

} // namespace nocturo::platform
