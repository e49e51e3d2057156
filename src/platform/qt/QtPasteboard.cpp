#include "platform/qt/QtPasteboard.h"

#include <cstdlib>
#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <xcb/xcb.h>

namespace nocturo::platform {

namespace {

// Whether the desktop's clipboard is the application's after a write, which Qt does not tell. An X
// server ignores a claim dated before the current owner's (Qt dates it by the last event it saw);
// a Wayland compositor ignores one from a client without the keyboard focus.
bool holdsClipboard()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("wayland")) {
        return QGuiApplication::focusWindow() != nullptr;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (platform != QStringLiteral("xcb") || !x11 || !x11->connection()) {
        return true;
    }
    xcb_connection_t* c = x11->connection();
    const char name[] = "CLIPBOARD";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> clipboard(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
    if (!clipboard) {
        return false;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard->atom), nullptr), &std::free);
    // Every window this connection makes carries its resource-id base.
    const xcb_setup_t* setup = xcb_get_setup(c);
    return owner && owner->owner != XCB_NONE
        && (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace

QtPasteboard::QtPasteboard()
    : pending_(std::make_unique<QMimeData>())
{
}

QtPasteboard::~QtPasteboard() = default;

void QtPasteboard::clear()
{
    pending_ = std::make_unique<QMimeData>();
    QGuiApplication::clipboard()->clear();
}

bool QtPasteboard::setText(const std::string& text)
{
    pending_->setText(QString::fromStdString(text));
    return publish();
}

bool QtPasteboard::setPng(const std::vector<std::uint8_t>& png)
{
    const QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    pending_->setData(QStringLiteral("image/png"), bytes);
    // The decoded picture lets Qt offer the other image types that pasting programs ask for.
    QImage image;
    if (image.loadFromData(bytes, "PNG")) {
        pending_->setImageData(image);
    }
    return publish();
}

bool QtPasteboard::publish()
{
    // The clipboard owns what it is given, so it gets a copy and the pending set keeps growing.
    auto copy = std::make_unique<QMimeData>();
    for (const QString& format : pending_->formats()) {
        copy->setData(format, pending_->data(format));
    }
    if (pending_->hasImage()) {
        copy->setImageData(pending_->imageData());
    }
    QGuiApplication::clipboard()->setMimeData(copy.release());
    return holdsClipboard();
}

} // namespace nocturo::platform
