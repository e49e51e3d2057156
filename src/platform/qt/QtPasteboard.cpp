#include "platform/qt/QtPasteboard.h"

#include <cstdlib>
#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/linux/x11/X11.h"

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
    xcb_connection_t* c = x11Connection();
    if (!c) {
        return true;
    }
    const xcb_window_t owner = x11SelectionOwner(c, "CLIPBOARD");
    // Every window this connection makes carries its resource-id base.
    const xcb_setup_t* setup = xcb_get_setup(c);
    return owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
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
