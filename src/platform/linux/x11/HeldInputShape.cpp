#include "platform/linux/x11/HeldInputShape.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <xcb/shape.h>
#include <xcb/sync.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "platform/linux/x11/X11.h"

namespace nocturo::ui {

namespace {

// A frame let go just before the hold may reach the window manager late, after the next change of the
// shape, and take that change for itself: the next frame waits a moment so that it is in first.
constexpr int settleMs = 12;
constexpr int asks = 3;

using platform::x11Atom;
using platform::x11Connection;
using platform::x11PropertyValues;
using platform::x11Reply;

xcb_rectangle_t rectangle(int x, int y, int width, int height)
{
    return { std::int16_t(x), std::int16_t(y), std::uint16_t(width), std::uint16_t(height) };
}

} // namespace

HeldInputShape::HeldInputShape(QWidget& window)
    : QObject(window.windowHandle())
    , window_(&window)
    , connection_(x11Connection())
    , id_(static_cast<xcb_window_t>(window.winId()))
{
    patience_.setSingleShot(true);
    patience_.setInterval(patienceMs);
    QObject::connect(&patience_, &QTimer::timeout, this, [this] { answered(true); });
    if (!connection_) {
        phase_ = Phase::off;
        return;
    }
    allowCommits_ = x11Atom(connection_, "_XWAYLAND_ALLOW_COMMITS");
    frameDrawn_ = x11Atom(connection_, "_NET_WM_FRAME_DRAWN");
    frameTimings_ = x11Atom(connection_, "_NET_WM_FRAME_TIMINGS");
    // Widgets are asked to paint through the top-level widget, and shown through its window.
    window.installEventFilter(this);
    window.windowHandle()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (!window.isVisible()) {
        // Named before the window is shown: the window manager reads the counters as it takes the
        // window on, and holds its very first frames on request.
        prepare();
    } else if (window.windowHandle()->isExposed()) {
        QTimer::singleShot(0, this, [this] { start(); });
    }
}

HeldInputShape::~HeldInputShape()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
    if (counter_ && x11Connection() == connection_) {
        xcb_sync_destroy_counter(connection_, counter_);
        xcb_flush(connection_);
    }
}

void HeldInputShape::hold(std::optional<QRect> region)
{
    region_ = region;
}

void HeldInputShape::prepare()
{
    if (counter_ || !window_) {
        return;
    }
    // The sync extension serves a client once it has said which version it speaks.
    const auto version
        = x11Reply(xcb_sync_initialize_reply(connection_, xcb_sync_initialize(connection_, 3, 1), nullptr));
    counter_ = xcb_generate_id(connection_);
    xcb_sync_create_counter(connection_, counter_, xcb_sync_int64_t { 0, 0 });
    // The first counter stays the toolkit's own (resizes); the second is the frame counter.
    const xcb_atom_t counters = x11Atom(connection_, "_NET_WM_SYNC_REQUEST_COUNTER");
    const auto present = x11PropertyValues(connection_, id_, counters, XCB_ATOM_CARDINAL, 1);
    std::uint32_t values[2] = { counter_, counter_ };
    if (!present.empty()) {
        values[0] = present.front();
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, counters, XCB_ATOM_CARDINAL, 32, 2, values);
}

void HeldInputShape::start()
{
    if (phase_ != Phase::starting || !window_) {
        return;
    }
    prepare();
    ask();
}

void HeldInputShape::ask()
{
    ++tries_;
    phase_ = Phase::asking;
    setCounter(++serial_);
    patience_.start();
}

void HeldInputShape::handOver()
{
    if (phase_ != Phase::held) {
        handOverPosted_ = false;
        return;
    }
    if (const qint64 early = settleMs - heldFor_.elapsed(); early > 0) {
        QTimer::singleShot(int(early), this, [this] { handOver(); });
        return;
    }
    handOverPosted_ = false;
    // The shape's change reaches the window manager before the frame counter's: it reads the shape
    // first and lets the frame go with it.
    sendShape();
    phase_ = Phase::handing;
    setCounter(++serial_);
    patience_.start();
}

void HeldInputShape::answered(bool timedOut)
{
    const auto allowed = commitsAllowed();
    if ((phase_ == Phase::asking || phase_ == Phase::holding) && allowed == 0u) {
        phase_ = Phase::held;
        heldFor_.start();
        patience_.stop();
        paintDeferred();
        return;
    }
    if (phase_ == Phase::handing && allowed == 1u) {
        phase_ = Phase::holding;
        setCounter(++serial_);
        patience_.start();
        return;
    }
    if (!timedOut) {
        return;
    }
    if (phase_ == Phase::handing || phase_ == Phase::holding) {
        // It has held frames before: slow this time (a busy machine), not unable. Frames go as usual
        // while it is asked afresh; only one that never answers again is given up on.
        tries_ = 0;
        phase_ = Phase::asking;
        paintDeferred();
    }
    if (phase_ == Phase::asking && tries_ < asks) {
        // Perhaps held back for a reason of the window manager's own just then: ask again later.
        if (serial_ % 2 == 1) {
            setCounter(++serial_);
        }
        phase_ = Phase::starting;
        QTimer::singleShot(patienceMs / 2, this, [this] {
            if (phase_ == Phase::starting) {
                ask();
            }
        });
        return;
    }
    giveUp();
}

void HeldInputShape::giveUp()
{
    if (serial_ % 2 == 1) {
        setCounter(++serial_);
    }
    phase_ = Phase::off;
    patience_.stop();
    paintDeferred();
}

void HeldInputShape::setCounter(std::uint64_t value)
{
    xcb_sync_set_counter(connection_, counter_,
        xcb_sync_int64_t { std::int32_t(value >> 32), std::uint32_t(value & 0xFFFFFFFFu) });
    xcb_flush(connection_);
}

void HeldInputShape::sendShape()
{
    if (!region_) {
        return;
    }
    // Every other time without the region's top-left pixel, so that the window manager sees a change;
    // an empty region alternates with the window's top-left pixel alone.
    variant_ = !variant_;
    const QRect& r = *region_;
    std::vector<xcb_rectangle_t> rectangles;
    if (r.isEmpty()) {
        if (variant_) {
            rectangles.push_back(rectangle(0, 0, 1, 1));
        }
    } else if (variant_ && (r.width() > 1 || r.height() > 1)) {
        if (r.width() > 1) {
            rectangles.push_back(rectangle(r.x() + 1, r.y(), r.width() - 1, 1));
        }
        if (r.height() > 1) {
            rectangles.push_back(rectangle(r.x(), r.y() + 1, r.width(), r.height() - 1));
        }
    } else {
        rectangles.push_back(rectangle(r.x(), r.y(), r.width(), r.height()));
    }
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id_,
        0, 0, std::uint32_t(rectangles.size()), rectangles.data());
}

std::optional<std::uint32_t> HeldInputShape::commitsAllowed() const
{
    const auto allowed = x11PropertyValues(connection_, id_, allowCommits_, XCB_ATOM_CARDINAL, 1);
    if (allowed.empty()) {
        return std::nullopt;
    }
    return allowed.front();
}

void HeldInputShape::paintDeferred()
{
    if (QObject* target = deferred_.data()) {
        deferred_.clear();
        QCoreApplication::postEvent(target, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
}

bool HeldInputShape::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
        if (phase_ == Phase::starting && serial_ == 0 && window_ && window_->windowHandle()->isExposed()) {
            start();
        }
        [[fallthrough]];
    case QEvent::UpdateRequest:
        if (phase_ == Phase::handing || phase_ == Phase::holding) {
            if (event->type() == QEvent::UpdateRequest) {
                deferred_ = watched;
                return true;
            }
        } else if (phase_ == Phase::held && !std::exchange(handOverPosted_, true)) {
            // Runs once this paint is done.
            QTimer::singleShot(0, this, [this] { handOver(); });
        }
        break;
    default:
        break;
    }
    return false;
}

bool HeldInputShape::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t" || phase_ == Phase::off) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == id_ && change->atom == allowCommits_) {
            answered(false);
        }
        return false;
    }
    case XCB_CLIENT_MESSAGE: {
        // The window manager's reports of drawn frames: the panel draws by its own clock.
        const auto* note = reinterpret_cast<const xcb_client_message_event_t*>(event);
        return note->window == id_ && (note->type == frameDrawn_ || note->type == frameTimings_);
    }
    default:
        return false;
    }
}

} // namespace nocturo::ui
