#include "platform/linux/LinuxSystemState.h"

#include "platform/linux/GLibBus.h"

// Before Qt, whose keyword macros would clash with its field names.
#include <gio/gio.h>

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <xcb/screensaver.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "platform/linux/SessionBus.h"
#include "platform/linux/x11/X11.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace nocturo::platform {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

// A switch of the desktop's settings, where its schema is installed (read locally).
std::optional<bool> desktopSetting(const char* schemaId, const char* key)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema) {
        return std::nullopt;
    }
    const bool known = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!known) {
        return std::nullopt;
    }
    // The settings backend watches for changes over the session bus: it must get a connection that
    // does not end the application with the bus.
    holdSessionBus();
    GSettings* settings = g_settings_new(schemaId);
    const bool on = g_settings_get_boolean(settings, key);
    g_object_unref(settings);
    return on;
}

} // namespace

struct LinuxSystemState::XServer {
    struct Watch {
        bool global;
        std::function<void()> handler;
    };

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = XCB_ATOM_NONE; // watched in a Wayland session only
    // Whether the compositor tells of every activation itself: Xwayland's active window then says
    // nothing more, and misleads when one of our native surfaces takes the focus from an X window.
    std::function<bool()> activationsReported;
    bool screenSaver = false;
    bool rawInput = false;
    std::uint8_t inputOpcode = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::weak_ptr<Watch>> watches;
    // Waiting for the pointer's next move; raw motion is selected only while one waits, since a moving
    // pointer sends hundreds of events a second.
    std::vector<std::weak_ptr<std::function<void()>>> moves;
    bool motionSelected = false;
    // Waiting for Escape; raw keys are selected only while one waits.
    std::vector<std::weak_ptr<std::function<void()>>> escapes;
    bool keysSelected = false;
    std::optional<xcb_keycode_t> escapeCode;
    QObject context;

    explicit XServer(bool watchActivation)
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
        } else {
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
            for (int i = 0; i < screenNumber && it.rem; ++i) {
                xcb_screen_next(&it);
            }
            root = it.data ? it.data->root : 0;
            const auto saver = xcb_get_extension_data(connection, &xcb_screensaver_id);
            screenSaver = saver && saver->present;
            startRawInput();
            if (rawInput && watchActivation) {
                // Xwayland hears no clicks in native Wayland windows, but the compositor names the
                // active X window on the root (none for a native one): a change there is the user
                // turning to another window.
                activeWindow = atom("_NET_ACTIVE_WINDOW");
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(connection);
            }
        }
    }

    ~XServer()
    {
        notifier.reset();
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    // Names no window manager has used yet stand for no property at all.
    xcb_atom_t atom(const char* name) const { return x11Atom(connection, name, AtomLookup::knownOnly); }

    // The 32-bit values of a window property (up to a long window list's worth).
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
    {
        return x11PropertyValues(connection, window, property, type, 4096);
    }

    void startRawInput()
    {
        const auto input = xcb_get_extension_data(connection, &xcb_input_id);
        if (!input || !input->present) {
            return;
        }
        const auto version = x11Reply(xcb_input_xi_query_version_reply(
            connection, xcb_input_xi_query_version(connection, 2, 0), nullptr));
        if (!version || version->major_version < 2) {
            return;
        }
        // Raw button presses reach the root window whichever application the click goes to.
        const auto select = rawMask(false, false);
        const auto cookie = xcb_input_xi_select_events_checked(connection, root, 1, &select.head);
        if (const auto error = x11Reply(xcb_request_check(connection, cookie))) {
            return;
        }
        inputOpcode = input->major_opcode;
        rawInput = true;
        notifier
            = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &context, [this] { readEvents(); });
    }

    struct RawMask {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    };
    static RawMask rawMask(bool motion, bool keys)
    {
        return { { XCB_INPUT_DEVICE_ALL_MASTER, 1 },
            std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS)
                | (motion ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0u)
                | (keys ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS) : 0u) };
    }

    void selectRaw(bool motion, bool keys)
    {
        if (motion == motionSelected && keys == keysSelected) {
            return;
        }
        motionSelected = motion;
        keysSelected = keys;
        const auto select = rawMask(motion, keys);
        xcb_input_xi_select_events(connection, root, 1, &select.head);
        xcb_flush(connection);
    }
    void selectMotion(bool motion) { selectRaw(motion, keysSelected); }
    // A new waiter on `list`, which forgets those gone meanwhile.
    static std::shared_ptr<std::function<void()>> watch(
        std::vector<std::weak_ptr<std::function<void()>>>& list, std::function<void()> handler)
    {
        auto watch = std::make_shared<std::function<void()>>(std::move(handler));
        std::erase_if(list, [](const auto& weak) { return weak.expired(); });
        list.push_back(watch);
        return watch;
    }
    void selectKeys(bool keys) { selectRaw(motionSelected, keys); }

    // The key that the keyboard's map gives Escape, read once.
    std::optional<xcb_keycode_t> escapeKey()
    {
        if (escapeCode) {
            return escapeCode;
        }
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto map = x11Reply(xcb_get_keyboard_mapping_reply(connection,
            xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr));
        if (!map || map->keysyms_per_keycode == 0) {
            return std::nullopt;
        }
        constexpr xcb_keysym_t escape = 0xff1b;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
        for (int i = 0; i < length; ++i) {
            if (syms[i] == escape) {
                escapeCode = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
                break;
            }
        }
        return escapeCode;
    }

    void readEvents()
    {
        bool clicked = false;
        bool activated = false;
        bool moved = false;
        bool escaped = false;
        while (const auto event = x11Reply(xcb_poll_for_event(connection))) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                activated = activated
                    || (activeWindow != XCB_ATOM_NONE && change->window == root
                        && change->atom == activeWindow);
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_GE_GENERIC) {
                continue;
            }
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
            if (generic->extension == inputOpcode && generic->event_type == XCB_INPUT_RAW_MOTION) {
                moved = true;
                continue;
            }
            if (generic->extension == inputOpcode && generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
                const auto* key = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event.get());
                escaped = escaped || (escapeCode && key->detail == *escapeCode);
                continue;
            }
            if (generic->extension != inputOpcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS) {
                continue;
            }
            const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());
            clicked = clicked || press->detail == 1 || press->detail == 3; // left or right
        }
        if (moved) {
            // Each waits for one move only.
            for (const auto& weak : std::exchange(moves, {})) {
                if (const auto handler = weak.lock()) {
                    (*handler)();
                }
            }
            std::erase_if(moves, [](const auto& weak) { return weak.expired(); });
            selectMotion(!moves.empty());
        }
        if (escaped) {
            for (const auto& weak : std::vector(escapes)) {
                if (const auto handler = weak.lock()) {
                    const auto call = *handler; // the handler may drop its own monitor
                    call();
                }
            }
            std::erase_if(escapes, [](const auto& weak) { return weak.expired(); });
            selectKeys(!escapes.empty());
        }
        if (clicked) {
            dispatch(overOwnWindow());
        } else if (activated && !(activationsReported && activationsReported()) && !activeIsOurs()) {
            dispatch(false);
        }
    }

    // The process of the active window, as the window manager names both.
    std::optional<std::int32_t> activeProcess() const
    {
        const auto active = cardinals(root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (active.empty() || active.front() == 0) {
            return std::nullopt;
        }
        const auto pid = cardinals(active.front(), atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (pid.empty()) {
            return std::nullopt;
        }
        return std::int32_t(pid.front());
    }

    // Whether the active window is one of this application's: one of ours taking the focus is no turn to
    // another application.
    bool activeIsOurs() const { return activeProcess() == std::int32_t(::getpid()); }

    // Whether the pointer is over a window of this application that takes clicks: one whose input
    // region is not empty (a click-through panel keeps an empty one).
    bool overOwnWindow() const
    {
        QWindow* window = QGuiApplication::topLevelAt(QCursor::pos());
        if (!window || !window->isVisible() || window->flags().testFlag(Qt::WindowTransparentForInput)) {
            return false;
        }
        if (!connection) {
            return true;
        }
        const auto input = x11Reply(xcb_shape_get_rectangles_reply(connection,
            xcb_shape_get_rectangles(
                connection, static_cast<xcb_window_t>(window->winId()), XCB_SHAPE_SK_INPUT),
            nullptr));
        return !input || input->rectangles_len > 0;
    }

    void dispatch(bool local)
    {
        for (const auto& weak : std::vector(watches)) {
            if (const auto watch = weak.lock(); watch && watch->global != local) {
                // A copy: the handler may drop its own monitor.
                const auto handler = watch->handler;
                handler();
            }
        }
        std::erase_if(watches, [](const auto& weak) { return weak.expired(); });
    }
};

namespace {

// One question about the lock, put to every source at once: the first "locked" settles it, and so
// do all sources having answered otherwise, or the time running out (no answer counts as unlocked).
struct LockQuestion : std::enable_shared_from_this<LockQuestion> {
    std::function<void(bool)> answer;
    int waiting = 0;
    QTimer timer;

    void settle(bool locked)
    {
        if (!answer) {
            return;
        }
        timer.stop();
        std::exchange(answer, {})(locked);
    }

    void heard(bool locked)
    {
        --waiting;
        if (locked || waiting == 0) {
            settle(locked);
        }
    }

    void ask(QDBusConnection bus, QDBusMessage call, int timeoutMs, bool property)
    {
        ++waiting;
        // A screen saver that is not running has nothing locked: asking must not start one (GNOME's can be
        // started on any desktop where it is installed).
        call.setAutoStartService(false);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [self = shared_from_this(), property](QDBusPendingCallWatcher* w) {
                const QDBusMessage reply = w->reply();
                bool locked = false;
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    QVariant value = reply.arguments().front();
                    if (property) {
                        value = qvariant_cast<QDBusVariant>(value).variant();
                    }
                    // Only a true Boolean means locked.
                    locked = value.metaType().id() == QMetaType::Bool && value.toBool();
                }
                self->heard(locked);
                w->deleteLater();
            });
    }
};

} // namespace

LinuxSystemState::LinuxSystemState(Options options)
    : options_(options)
    // What the compositor reports, activations and presses, counts as mouse-downs delivered to other
    // applications.
    , desktop_(DesktopStrategy::make(Session::current(),
          [this] {
              if (xServer_) {
                  xServer_->dispatch(false);
              }
          }))
    , can_(desktop_->capabilities())
{
}

LinuxSystemState::XServer& LinuxSystemState::xServer() const
{
    if (!xServer_) {
        xServer_ = std::make_unique<XServer>(can_.xSeesOnlyXPrograms);
        xServer_->activationsReported = [this] { return desktop_->reportsActivations(); };
    }
    return *xServer_;
}

LinuxSystemState::~LinuxSystemState() = default;

bool LinuxSystemState::reduceMotion() const
{
    const auto animations = desktopSetting(interfaceSchema, animationsKey);
    return animations && !*animations;
}

double LinuxSystemState::secondsSinceInput() const
{
    if (!can_.xIdleTime) {
        // A session that cannot tell counts the user as present, as an unreadable reading does.
        return desktop_->secondsSinceInput().value_or(0);
    }
    if (!xServer().connection || !xServer().screenSaver) {
        return 0;
    }
    const auto info = x11Reply(xcb_screensaver_query_info_reply(
        xServer().connection, xcb_screensaver_query_info(xServer().connection, xServer().root), nullptr));
    return info ? info->ms_since_user_input / 1000.0 : 0;
}

void LinuxSystemState::askScreenLocked(std::function<void(bool)> answer)
{
    auto question = std::make_shared<LockQuestion>();
    question->answer = std::move(answer);
    const int bound = options_.lockAnswerMs;
    // The session's screen saver: the freedesktop name, and GNOME's own, as GNOME's freedesktop name
    // belongs to a proxy that answers "not supported".
    if (auto session = sessionBus(); session.isConnected()) {
        for (const char* service : { "org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver" }) {
            const QString name = service;
            const QString path = "/" + QString(name).replace('.', '/');
            question->ask(
                session, QDBusMessage::createMethodCall(name, path, name, "GetActive"), bound, false);
        }
    }
    // The login manager's lock hint for this session.
    if (auto system = QDBusConnection::systemBus(); system.isConnected()) {
        auto call = QDBusMessage::createMethodCall("org.freedesktop.login1",
            "/org/freedesktop/login1/session/auto", "org.freedesktop.DBus.Properties", "Get");
        call << QString("org.freedesktop.login1.Session") << QString("LockedHint");
        question->ask(system, call, bound, true);
    }
    if (question->waiting == 0) {
        question->settle(false);
        return;
    }
    question->timer.setSingleShot(true);
    QObject::connect(
        &question->timer, &QTimer::timeout, &question->timer, [weak = std::weak_ptr<LockQuestion>(question)] {
            if (const auto self = weak.lock()) {
                self->settle(false);
            }
        });
    question->timer.start(bound);
}

std::optional<std::int32_t> LinuxSystemState::frontmostProcess() const
{
    return xServer().connection ? xServer().activeProcess() : std::nullopt;
}

std::optional<std::vector<SystemState::Window>> LinuxSystemState::windows() const
{
    if (!xServer().connection) {
        return std::nullopt;
    }
    const xcb_atom_t stacking = xServer().atom("_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t pidAtom = xServer().atom("_NET_WM_PID");
    const xcb_atom_t stateAtom = xServer().atom("_NET_WM_STATE");
    const xcb_atom_t hidden = xServer().atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t above = xServer().atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t typeAtom = xServer().atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normal = xServer().atom("_NET_WM_WINDOW_TYPE_NORMAL");
    auto list = xServer().cardinals(xServer().root, stacking, XCB_ATOM_WINDOW);
    if (list.empty()) {
        return std::nullopt;
    }
    std::reverse(list.begin(), list.end()); // front to back
    const double scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1;
    std::vector<Window> windows;
    for (const xcb_window_t id : list) {
        const auto states = xServer().cardinals(id, stateAtom, XCB_ATOM_ATOM);
        if (std::find(states.begin(), states.end(), hidden) != states.end()) {
            continue;
        }
        Window window;
        if (const auto pid = xServer().cardinals(id, pidAtom, XCB_ATOM_CARDINAL); !pid.empty()) {
            window.owner = std::int32_t(pid.front());
        }
        // Ordinary application windows are layer 0; kept-above windows and docks sit higher.
        const auto types = xServer().cardinals(id, typeAtom, XCB_ATOM_ATOM);
        const bool ordinary = types.empty() || types.front() == normal;
        const bool raised = std::find(states.begin(), states.end(), above) != states.end();
        window.layer = ordinary && !raised ? 0 : 3;
        const auto geometry = x11Reply(xcb_get_geometry_reply(
            xServer().connection, xcb_get_geometry(xServer().connection, id), nullptr));
        if (geometry) {
            window.bounds = Rect { 0, 0, geometry->width / scale, geometry->height / scale };
        }
        windows.push_back(window);
    }
    return windows;
}

std::optional<bool> LinuxSystemState::frontFillsScreen() const
{
    if (!can_.xSeesOnlyXPrograms) {
        return std::nullopt;
    }
    if (const auto fills = desktop_->frontFillsScreen()) {
        return fills;
    }
    // Xwayland's window list is right about X windows: it decides while one of them is active.
    if (xServer().connection) {
        const auto active
            = xServer().cardinals(xServer().root, xServer().atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (!active.empty() && active.front() != 0) {
            return std::nullopt;
        }
    }
    // A native Wayland window (or none) is in front and the session does not say how large: as an
    // unreadable window list, no full-screen application.
    return false;
}

Point LinuxSystemState::pointer() const
{
    if (options_.pointerOnOwnSurfaces) {
        if (const auto on = options_.pointerOnOwnSurfaces()) {
            return *on;
        }
    }
    const QPoint p = QCursor::pos();
    return { double(p.x()), double(p.y()) };
}

SystemState::Monitor LinuxSystemState::monitorPointerMotion(std::function<void()> moved)
{
    // Xwayland hears no moves over native Wayland windows.
    if (!can_.xHearsAllInput || !xServer().rawInput) {
        return nullptr;
    }
    auto watch = XServer::watch(xServer().moves, std::move(moved));
    xServer().selectMotion(true);
    return watch;
}

SystemState::Monitor LinuxSystemState::monitorEscape(std::function<void()> handler)
{
    // Xwayland hears no keys typed into native Wayland windows.
    if (!can_.xHearsAllInput || !xServer().rawInput || !xServer().escapeKey()) {
        return nullptr;
    }
    auto watch = XServer::watch(xServer().escapes, std::move(handler));
    xServer().selectKeys(true);
    return watch;
}

SystemState::Monitor LinuxSystemState::monitorMouseDowns(bool global, std::function<void()> handler)
{
    if (!xServer().rawInput) {
        return nullptr;
    }
    auto watch = std::make_shared<XServer::Watch>(XServer::Watch { global, std::move(handler) });
    xServer().watches.push_back(watch);
    return watch;
}

} // namespace nocturo::platform
