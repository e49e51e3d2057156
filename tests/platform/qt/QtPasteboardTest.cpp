/*
 * Checks that QtPasteboard writes to the Qt clipboard build up until clear: text and a PNG sit
 * side by side, clear drops both, and raw PNG bytes are offered as given, with a decoded image
 * offered only when they decode.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/qt/QtPasteboard.h"

namespace nocturo::platform {
namespace {

// Encodes a 3 by 2 red image as PNG in memory, giving bytes that do decode.
std::vector<std::uint8_t> tinyPng()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return { bytes.begin(), bytes.end() };
}

TEST(QtPasteboard, WritesBuildUpUntilCleared)
{
    QtPasteboard pasteboard;
    // Clears first, so nothing left on the clipboard from earlier affects the checks.
    pasteboard.clear();
    EXPECT_TRUE(pasteboard.setText("https://example.test/i/abcd"));
    const auto png = tinyPng();
    EXPECT_TRUE(pasteboard.setPng(png));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "https://example.test/i/abcd");
    EXPECT_EQ(data->data("image/png"), QByteArray(reinterpret_cast<const char*>(png.data()), png.size()));
    EXPECT_TRUE(data->hasImage()) << "the decoded picture is offered in the other image types";

    pasteboard.clear();
    EXPECT_TRUE(pasteboard.setText("second"));
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->text(), "second");
    EXPECT_FALSE(data->hasFormat("image/png"));

    // Three bytes that are not a PNG are still accepted and offered as image/png.
    EXPECT_TRUE(pasteboard.setPng({ 1, 2, 3 }));
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->data("image/png").size(), 3);
    EXPECT_FALSE(data->hasImage()) << "bytes that do not decode are offered only as they are";
}

} // namespace
} // namespace nocturo::platform
