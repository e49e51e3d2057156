#include "platform/qt/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace nocturo::platform {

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

void QtPasteboard::setText(const std::string& text)
{
    pending_->setText(QString::fromStdString(text));
    publish();
}

void QtPasteboard::setPng(const std::vector<std::uint8_t>& png)
{
    const QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    pending_->setData(QStringLiteral("image/png"), bytes);
    // The decoded picture lets Qt offer the other image types that pasting programs ask for.
    QImage image;
    if (image.loadFromData(bytes, "PNG")) {
        pending_->setImageData(image);
    }
    publish();
}

void QtPasteboard::publish()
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
}

} // namespace nocturo::platform
