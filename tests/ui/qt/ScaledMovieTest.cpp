// Runs at a device pixel ratio of 2 (QT_SCALE_FACTOR=2, set for this test program).
#include <string>
#include <vector>

#include <QPainter>

#include <gtest/gtest.h>

#include "support/Poll.h"
#include "ui/qt/MovieWidget.h"

namespace nocturo::ui {
namespace {

// What smoothing the frame onto the widget at each frame draws: the movie fitted to `size`, centred.
QImage smoothed(const FramePlayer& movie, QSize size, qreal ratio)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const FramePlayer::Frame& frame = movie.frame();
    const QSizeF natural = movie.size();
    const QSizeF drawn = natural.scaled(size, Qt::KeepAspectRatio);
    const qreal sx = drawn.width() / natural.width();
    const qreal sy = drawn.height() / natural.height();
    const QPointF at((size.width() - drawn.width()) / 2 + frame.offset.x() * sx,
        (size.height() - drawn.height()) / 2 + frame.offset.y() * sy);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(at, QSizeF(frame.image.width() * sx, frame.image.height() * sy)), frame.image);
    return image;
}

QImage grabbed(MovieWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The first pixel where two drawings differ, for the failure message.
std::string firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return "sizes differ";
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return "at " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return "none";
}

TEST(ScaledLoop, KeepsItsFramesSmoothedOncePerSizeAndDrawsWhatSmoothingEveryFrameDrew)
{
    struct Row {
        std::string path;
        QSize size; // in points: the movie drawn at neither its own size nor a whole multiple of it
        QSize resized;
        int frames; // compared while it plays
    };
    const std::vector<Row> rows {
        { NOCTURO_TEST_MOVIES "/dot-loop.webp", QSize(97, 53), QSize(61, 40), 11 },
        { NOCTURO_MOVIES "/pip-sleepy.webp", QSize(301, 297), QSize(190, 240), 4 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        MovieWidget widget;
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.resize(row.size);
        widget.loop(row.path, true);
        widget.show();
        ASSERT_EQ(widget.devicePixelRatioF(), 2.0);
        FramePlayer* movie = widget.movie();
        ASSERT_NE(movie, nullptr);

        int compared = 0;
        std::vector<int> seen;
        const auto compare = [&] {
            const QImage expected = smoothed(*movie, widget.size(), 2);
            const QImage drawn = grabbed(widget);
            EXPECT_TRUE(drawn == expected)
                << "frame " << movie->frameNumber() << ": " << firstDifference(drawn, expected);
            seen.push_back(movie->frameNumber());
            ++compared;
        };
        compare();
        movie->watch([&](const QRect&) { compare(); });
        ASSERT_TRUE(test::spinUntil([&] { return compared > row.frames; }));
        movie->setRunning(false);

        // A loop shorter than what was compared went round: each frame was smoothed once.
        const int distinct = std::min(static_cast<int>(seen.size()), movie->framesDecoded());
        EXPECT_EQ(widget.framesScaled(), distinct);
        EXPECT_GT(widget.bytesScaled(), 0);

        // Another size: the frames smoothed for the last one go, the new size draws the same as smoothing.
        widget.resize(row.resized);
        const QImage expected = smoothed(*movie, widget.size(), 2);
        const QImage drawn = grabbed(widget);
        EXPECT_TRUE(drawn == expected) << firstDifference(drawn, expected);
        EXPECT_EQ(widget.framesScaled(), 1);
        EXPECT_LE(widget.bytesScaled(), widget.width() * 2 * widget.height() * 2 * 4);
    }
}

} // namespace
} // namespace nocturo::ui
