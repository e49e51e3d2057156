#include "platform/linux/x11/XEmbedTrayIcon.h"
#include "platform/linux/x11/X11.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <xcb/xcb.h>

namespace nocturo::ui {

namespace {

using platform::x11Atom;
using platform::x11Connection;
using platform::x11PropertyValues;
using platform::x11Reply;
using platform::x11SelectionOwner;

// The first screen's tray selection (Xwayland and Xvfb have one screen).
constexpr const char* traySelection = "_NET_SYSTEM_TRAY_S0";

// The tray host: the owner of the tray selection.
xcb_window_t trayOwner(xcb_connection_t* c, const char* name = traySelection)
{
    return x11SelectionOwner(c, name);
}

// Whether the tray host asks for icons with an alpha channel (a composited tray); others show an
// icon's window as it is, so a transparent one would show garbage.
bool trayTakesAlpha(xcb_connection_t* c, xcb_window_t tray)
{
    const auto visuals
        = x11PropertyValues(c, tray, x11Atom(c, "_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID, 1);
    if (visuals.empty()) {
        return false;
    }
    const xcb_visualid_t visual = visuals.front();
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == visual) {
                    return depths.data->depth == 32;
                }
            }
        }
    }
    return false;
}

// The relative luminance of an sRGB colour (components 0 to 1), as contrast is measured.
double luminance(double r, double g, double b)
{
    const auto linear
        = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// Darker than the middle grey: light ink stands out more on it than dark ink does.
constexpr double darkBelow = 0.18;

// The icon colour the host asks for (the first of its normal, error, warning and success colours,
// 16 bits a component), where it sets one.
std::optional<bool> barUnderIconColour(xcb_connection_t* c, xcb_window_t tray)
{
    const auto rgb = x11PropertyValues(c, tray, x11Atom(c, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 12);
    if (rgb.size() < 3) {
        return std::nullopt;
    }
    const auto part = [&rgb](int i) { return std::min<std::uint32_t>(rgb[i], 0xffff) / 65535.0; };
    // Light ink is asked for on a dark bar.
    return luminance(part(0), part(1), part(2)) > darkBelow;
}

// The bar around the icon in the window of the tray that holds it, where the screen shows it: the
// middle luminance of that window's pixels outside the icon (the bar's own, the other icons being few).
std::optional<bool> barAroundIcon(xcb_connection_t* c, xcb_window_t icon)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The tray's own window: the icon's ancestor just below the root.
    xcb_window_t top = icon;
    for (int depth = 0;; ++depth) {
        const auto tree = x11Reply(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!tree || depth > 16 || (tree->parent == root && top == icon)) {
            return std::nullopt; // not taken in by a tray
        }
        if (tree->parent == root) {
            break;
        }
        top = tree->parent;
    }
    const auto attributes
        = x11Reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
    const auto geometry = x11Reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
    const auto iconGeometry = x11Reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, icon), nullptr));
    const auto screenGeometry = x11Reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    const auto iconAt = x11Reply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, icon, top, 0, 0), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !iconGeometry
        || !screenGeometry || !iconAt || (geometry->depth != 24 && geometry->depth != 32)) {
        return std::nullopt;
    }
    // Wholly on the screen: a window out of sight shows nothing worth reading.
    if (geometry->x < 0 || geometry->y < 0 || geometry->x + geometry->width > screenGeometry->width
        || geometry->y + geometry->height > screenGeometry->height) {
        return std::nullopt;
    }
    const auto image = x11Reply(xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, top, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    const int width = geometry->width;
    const int height = geometry->height;
    if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    std::vector<double> light;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool onIcon = x >= iconAt->dst_x && x < iconAt->dst_x + iconGeometry->width
                && y >= iconAt->dst_y && y < iconAt->dst_y + iconGeometry->height;
            if (!onIcon) {
                const std::uint32_t p = data[y * width + x];
                light.push_back(
                    luminance(((p >> 16) & 0xff) / 255.0, ((p >> 8) & 0xff) / 255.0, (p & 0xff) / 255.0));
            }
        }
    }
    if (light.empty()) {
        return std::nullopt;
    }
    std::nth_element(light.begin(), light.begin() + std::ptrdiff_t(light.size() / 2), light.end());
    return light[light.size() / 2] < darkBelow;
}

} // namespace

XEmbedTrayIcon::XEmbedTrayIcon(QIcon icon, const QString& name, std::function<void()> clicked)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)
    , icon_(std::move(icon))
    , clicked_(std::move(clicked))
{
    // The name Qt's own tray icon has: Qt's X platform gives a window of this name what a tray host
    // expects of an icon (an icon without it shrinks to a pixel's width in GNOME's top bar).
    setObjectName(QStringLiteral("QSystemTrayIconSys"));
    setWindowTitle(name);
    setToolTip(name);
    // Tray hosts size an icon by its smallest size; this is the usual one.
    setMinimumSize(22, 22);
    setGeometry(0, 0, 22, 22);
    if (xcb_connection_t* c = x11Connection()) {
        manager_ = x11Atom(c, "MANAGER");
        selection_ = x11Atom(c, traySelection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

XEmbedTrayIcon::~XEmbedTrayIcon()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool XEmbedTrayIcon::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    xcb_connection_t* c = x11Connection();
    if (type != "xcb_generic_event_t" || !c) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto ours = [this](xcb_window_t window) {
        return testAttribute(Qt::WA_WState_Created) && window == static_cast<xcb_window_t>(winId());
    };
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* announced = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (manager_ != XCB_ATOM_NONE && announced->type == manager_
            && announced->data.data32[1] == selection_) {
            // After this event, so the host has finished taking the selection. A new window: the
            // old one went with the previous host, or sits unembedded.
            QTimer::singleShot(0, this, [this] {
                withdraw(winId());
                dock();
            });
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* moved = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (ours(moved->window) && moved->parent == xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {
            QTimer::singleShot(0, this, [this, window = winId()] { withdraw(window); });
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (ours(gone->window)) {
            QTimer::singleShot(0, this, [this, window = winId()] { withdraw(window); });
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void XEmbedTrayIcon::withdraw(WId window)
{
    if (testAttribute(Qt::WA_WState_Created) && winId() == window) {
        hide();
        destroy();
    }
}

bool XEmbedTrayIcon::trayAvailable()
{
    xcb_connection_t* c = x11Connection();
    return c && trayOwner(c) != XCB_NONE;
}

std::optional<bool> XEmbedTrayIcon::trayBarIsDark(WId icon, const char* selection)
{
    xcb_connection_t* c = x11Connection();
    if (!c) {
        return std::nullopt;
    }
    const xcb_window_t tray = trayOwner(c, selection);
    if (const auto dark = tray != XCB_NONE ? barUnderIconColour(c, tray) : std::nullopt) {
        return dark;
    }
    return icon ? barAroundIcon(c, static_cast<xcb_window_t>(icon)) : std::nullopt;
}

bool XEmbedTrayIcon::dock()
{
    xcb_connection_t* c = x11Connection();
    const xcb_window_t tray = c ? trayOwner(c) : XCB_NONE;
    if (tray == XCB_NONE) {
        return false;
    }
    if (!testAttribute(Qt::WA_WState_Created)) {
        // The visual is chosen when the window is made.
        setAttribute(Qt::WA_TranslucentBackground, trayTakesAlpha(c, tray));
    }
    // Shown first: Qt writes the size hints, which the host reads as it takes the icon in, on showing.
    show();
    const auto window = static_cast<xcb_window_t>(winId());
    // XEmbed version 0, mapped: the host shows the icon once it has taken it in.
    const std::array<std::uint32_t, 2> info { 0, 1 };
    const xcb_atom_t embedInfo = x11Atom(c, "_XEMBED_INFO");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, embedInfo, embedInfo, 32, info.size(), info.data());
    xcb_client_message_event_t request {};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = tray;
    request.type = x11Atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
    request.data.data32[2] = window;
    xcb_send_event(c, 0, tray, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    xcb_flush(c);
    return true;
}

void XEmbedTrayIcon::setIcon(QIcon icon)
{
    icon_ = std::move(icon);
    update();
}

void XEmbedTrayIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        painter.fillRect(rect(), palette().window());
    }
    const int side = std::min(width(), height());
    icon_.paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
}

void XEmbedTrayIcon::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        clicked_();
    }
}

} // namespace nocturo::ui
