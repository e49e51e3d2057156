/*
 * Tests how animated WebP movies are decoded, timed and drawn. The shipped files are checked
 * straight through QImageReader, and FramePlayer is compared frame by frame with what fileFrames
 * reads from the same file. LoopingMovie and OneShotMovie are shown in a HostingView owned by
 * Shown, which renders, shows and sizes it before a test asks for its MovieWidget or player. Frame
 * changes are seen through a watch callback that fires while spinUntil runs the event loop, and
 * draw and probe turn what the view paints into movie-pixel checks.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImageReader>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "support/Poll.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/MovieWidget.h"
#include "ui/qt/QtMoviePlayer.h"

namespace nocturo::ui {
namespace {

// Five frames of a red square moving right over a see-through strip, 40 by 20, 0.2 s; and one that
// stands still for its last 200 ms.
const std::string loopMovie = NOCTURO_TEST_MOVIES "/dot-loop.webp";
// The one-shot tests expect this file to show frames 1 to 4 once after frame 0 and to end with the
// square at the right, near x 35.
const std::string onceMovie = NOCTURO_TEST_MOVIES "/dot-once.webp";
const std::string pauseMovie = NOCTURO_TEST_MOVIES "/dot-pause.webp";

// What a view draws, alpha included, at twice the movie's size.
QImage draw(QWidget& widget)
{
    // The image starts fully transparent and only the children are rendered, with no window
    // background, so any pixel the movie leaves see-through keeps alpha 0.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

// The pixel of the drawing that shows movie pixel (x, y) (the view is drawn at twice the movie's size).
QRgb probe(const QImage& image, int x, int y)
{
    // Movie pixel (2, 10) is read at (5, 21), inside the 2 by 2 block that pixel becomes when
    // scaled, not on its edge.
    return image.pixel(2 * x + 1, 2 * y + 1);
}

bool opaqueRed(QRgb pixel)
{
    // Alpha must be exactly 255, but the colour bounds leave room for rounding from scaling and
    // premultiplication.
    return qAlpha(pixel) == 255 && qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Hosts a movie view for one test, and the view lives as long as this object.
class Shown {
public:
    explicit Shown(std::function<View()> body)
        : host(std::move(body))
    {
        // Lets show() and hide() run as they would on screen, which the timer tests depend on,
        // without opening a window.
        host.setAttribute(Qt::WA_DontShowOnScreen);
        // The tree is built before the window is shown; the size 80 by 40 is twice the 40 by 20
        // movie, as probe assumes.
        host.renderNow();
        host.show();
        host.resize(80, 40);
        QApplication::processEvents();
    }
    // Throws instead of returning null, so a test with no movie widget fails at once.
    MovieWidget& widget() const
    {
        // The renderer's widgets carry no meta-object of their own; find it by its C++ type.
        for (QWidget* child : host.findChildren<QWidget*>()) {
            if (auto* movie = dynamic_cast<MovieWidget*>(child)) {
                return *movie;
            }
        }
        throw std::runtime_error("no movie widget");
    }
    FramePlayer& movie() const
    {
        // Null when the widget holds no player, as after a failed load or a close; tests that
        // expect this call widget().movie() directly.
        FramePlayer* movie = widget().movie();
        if (!movie) {
            throw std::runtime_error("no movie");
        }
        return *movie;
    }

    HostingView host;
};

View framed(View movie)
{
    // Fixes the movie to twice its size, the scale probe reads at.
    return std::move(movie).frame(FrameSpec { .width = 80, .height = 40 });
}

TEST(ShippedMovies, EachKeepsItsAlphaAndLoopsOrEndsSeeThrough)
{
    struct Row {
        const char* name;
        int width;
        int height;
        bool loops;
    };
    const std::vector<Row> rows {
        { "pip-sleepy", 450, 436, true },
        { "pip-vampire", 450, 436, true },
        { "effect-dusk", 960, 540, false },
        { "effect-vampire", 960, 540, false },
        { "effect-sunrise", 960, 540, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each name maps to a file in the shipped movies folder.
        QImageReader reader(QString::fromStdString(NOCTURO_MOVIES "/" + std::string(row.name) + ".webp"));
        ASSERT_TRUE(reader.supportsAnimation());
        EXPECT_EQ(reader.size(), QSize(row.width, row.height));
        EXPECT_GE(reader.imageCount(), 20);
        // Qt counts repeats after the first play: -1 is endless, 0 plays once.
        EXPECT_EQ(reader.loopCount(), row.loops ? -1 : 0);
        std::vector<QImage> frames;
        for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
            // Converted to ARGB32 so qAlpha reads each frame's alpha straight from the pixel.
            frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
        }
        // Equal counts mean no frame failed to decode partway through the file.
        ASSERT_EQ(static_cast<int>(frames.size()), reader.imageCount());
        // Samples every other pixel in each direction, a quarter of the frame, which is enough to
        // find anything drawn.
        const auto maxAlpha = [](const QImage& image) {
            int most = 0;
            for (int y = 0; y < image.height(); y += 2) {
                for (int x = 0; x < image.width(); x += 2) {
                    most = std::max(most, qAlpha(image.pixel(x, y)));
                }
            }
            return most;
        };
        EXPECT_EQ(qAlpha(frames.front().pixel(1, 1)), 0) << "a see-through background";
        if (row.loops) {
            // The mascot's body, opaque on every frame.
            for (const QImage& frame : frames) {
                EXPECT_EQ(qAlpha(frame.pixel(225, 340)), 255);
            }
        } else {
            // With 20 frames this checks frame 10.
            EXPECT_EQ(maxAlpha(frames[frames.size() / 2]), 255) << "something is drawn midway";
            EXPECT_EQ(maxAlpha(frames.back()), 0) << "the frame it stops on leaves nothing on screen";
        }
    }
}

// What the file says of each frame: where something is drawn and how long it stays.
struct FileFrame {
    QRect drawn;
    int delay = 0;
};

// Reads a movie with Qt alone, to give the expected values for FramePlayer.
std::vector<FileFrame> fileFrames(const std::string& path)
{
    std::vector<FileFrame> frames;
    QImageReader reader(QString::fromStdString(path));
    for (QImage image = reader.read(); !image.isNull(); image = reader.read()) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        QRect drawn;
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                if (qAlpha(argb.pixel(x, y)) != 0) {
                    // The union of 1 by 1 rects is the bounding box of the non-transparent pixels;
                    // a fully transparent frame leaves an empty rect.
                    drawn |= QRect(x, y, 1, 1);
                }
            }
        }
        // The delay is read right after each frame, so it is stored with that frame; the 40 ms
        // first delay asserted below relies on this.
        frames.push_back({ drawn, reader.nextImageDelay() });
    }
    return frames;
}

TEST(FramePlayer, LoopsEachFramesOwnDelayAndDecodesEveryFrameOnlyOnce)
{
    const std::vector<FileFrame> file = fileFrames(pauseMovie);
    // Five steps of 40 ms, then the square stands still for 200 ms in one frame.
    ASSERT_EQ(file.size(), 6u);
    ASSERT_EQ(file.front().delay, 40);
    ASSERT_EQ(file.back().delay, 200);

    auto player = FramePlayer::open(pauseMovie, FramePlayer::Ending::loop);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->size(), QSize(40, 20));
    EXPECT_FALSE(player->timerRunning()) << "nothing is due before it runs";

    struct Seen {
        int number;
        int interval;
        QRect changed;
    };
    std::vector<Seen> seen;
    // The callback runs after each frame change and records the new frame, its timer interval and
    // the area redrawn.
    player->watch([&](const QRect& changed) {
        seen.push_back({ player->frameNumber(), player->timerInterval(), changed });
    });
    player->setRunning(true);
    // Twice round and on to the second frame.
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() >= 13; }));
    player->setRunning(false);
    EXPECT_FALSE(player->timerRunning());

    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        // For example, i = 5 gives number 0 and before 5: the wrap from the still frame back to
        // the first, with interval file[0].delay = 40.
        const int number = static_cast<int>((i + 1) % file.size());
        const int before = static_cast<int>(i % file.size());
        EXPECT_EQ(seen[i].number, number) << "frames in order, the first again after the last";
        EXPECT_EQ(seen[i].interval, file[number].delay) << "each frame stays as long as the file says";
        EXPECT_EQ(seen[i].changed, file[before].drawn | file[number].drawn) << "only where either draws";
    }
    // 13 frames were shown but only 6 were decoded, so the second round uses frames kept from the
    // first.
    EXPECT_EQ(player->framesDecoded(), 6) << "later passes play the kept frames";
    EXPECT_EQ(player->framesKept(), 6);

    // Kept premultiplied and cut to where the square is.
    const FramePlayer::Frame& frame = player->frame();
    EXPECT_EQ(frame.image.format(), QImage::Format_ARGB32_Premultiplied);
    // The kept image is cropped to the drawn box, with offset giving its place in the movie.
    EXPECT_EQ(QRect(frame.offset, frame.image.size()), file[player->frameNumber()].drawn);
}

TEST(LoopingMovie, PlaysItsFramesWithAlphaAndStartsOverAtTheEnd)
{
    Shown shown([] { return framed(LoopingMovie(loopMovie, true)); });
    FramePlayer& movie = shown.movie();
    EXPECT_TRUE(movie.timerRunning());

    // Frames drawn as they come, until the movie has gone round once more.
    std::vector<int> seen;
    QImage first;
    QImage third;
    // Only the first drawing of frames 0 and 2 is kept.
    movie.watch([&](const QRect&) {
        const int frame = movie.frameNumber();
        seen.push_back(frame);
        if (frame == 0 && first.isNull()) {
            first = draw(shown.host);
        }
        if (frame == 2 && third.isNull()) {
            third = draw(shown.host);
        }
    });
    // Seeing frame 1 twice means the movie has wrapped through frame 0 after its last frame.
    ASSERT_TRUE(test::spinUntil([&] { return std::count(seen.begin(), seen.end(), 1) >= 2; }));
    ASSERT_FALSE(first.isNull()) << "back at the first frame after the last";
    ASSERT_FALSE(third.isNull());
    // The square at x 0 to 10, on a see-through strip.
    EXPECT_TRUE(opaqueRed(probe(first, 2, 10)));
    // The right end of the strip is clear, and so is the pixel above the square.
    EXPECT_EQ(qAlpha(probe(first, 38, 10)), 0);
    EXPECT_EQ(qAlpha(probe(first, 2, 2)), 0);
    // Moved on to x 12 to 22.
    EXPECT_EQ(qAlpha(probe(third, 2, 10)), 0);
    EXPECT_TRUE(opaqueRed(probe(third, 16, 10)));
    EXPECT_TRUE(movie.timerRunning());
    // The loop file has five frames, each decoded once.
    EXPECT_EQ(movie.framesDecoded(), 5);
}

TEST(LoopingMovie, StandingStillOrHiddenShowsOneFrameAndRunsNoTimer)
{
    bool playing = false;
    // playing is captured by reference, so each renderNow rebuilds the body with its current
    // value.
    Shown shown([&] { return framed(LoopingMovie(loopMovie, playing)); });
    FramePlayer* movie = &shown.movie();
    EXPECT_FALSE(movie->timerRunning());
    EXPECT_EQ(movie->frameNumber(), 0);
    EXPECT_TRUE(opaqueRed(probe(draw(shown.host), 2, 10)));

    playing = true;
    shown.host.renderNow();
    EXPECT_EQ(&shown.movie(), movie) << "only plays, does not reload";
    EXPECT_TRUE(movie->timerRunning());
    // A hidden movie does not run either.
    shown.host.hide();
    EXPECT_FALSE(movie->timerRunning());
    shown.host.show();
    EXPECT_TRUE(movie->timerRunning());
}

TEST(LoopingMovie, ANewFileSwitchesTheMovieAndRedrawsDoNotRestartIt)
{
    std::string path = loopMovie;
    Shown shown([&] { return framed(LoopingMovie(path, true)); });
    FramePlayer* movie = &shown.movie();
    // Waits until a few frames have played, so a restart would show as a lower frame number.
    ASSERT_TRUE(test::spinUntil([&] { return movie->frameNumber() >= 2; }));
    const int frame = movie->frameNumber();
    shown.host.renderNow();
    EXPECT_EQ(&shown.movie(), movie);
    EXPECT_GE(movie->frameNumber(), frame);

    // Because path is captured by reference, the next render asks for a different file and the
    // widget loads a new player.
    path = onceMovie;
    shown.host.renderNow();
    EXPECT_NE(shown.widget().movie(), nullptr);
    EXPECT_EQ(shown.movie().path(), onceMovie);
}

TEST(OneShotMovie, PlaysOnceAndHoldsItsLastFrameUntilClosed)
{
    // The test and the view share the player, so the test can call play() and close() on what the
    // view shows.
    auto player = std::make_shared<QtMoviePlayer>(onceMovie);
    ASSERT_EQ(player->status(), MoviePlayer::Status::ready) << "ready as soon as it is made";
    Shown shown([player] { return framed(OneShotMovie(player)); });
    FramePlayer& movie = shown.movie();
    EXPECT_FALSE(movie.timerRunning()) << "waits for play()";
    EXPECT_TRUE(opaqueRed(probe(draw(shown.host), 2, 10)));

    std::vector<int> seen;
    movie.watch([&](const QRect&) { seen.push_back(movie.frameNumber()); });
    player->play();
    ASSERT_TRUE(test::spinUntil([&] { return movie.atEnd(); }));
    EXPECT_FALSE(movie.timerRunning()) << "nothing more is due";
    // Frame 0 is already on screen before play(), so the callbacks see only frames 1 to 4.
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3, 4 })) << "frames 1 to 4, once";
    EXPECT_EQ(movie.framesKept(), 1) << "a movie played once keeps only the frame shown";
    const QImage last = draw(shown.host);
    EXPECT_TRUE(opaqueRed(probe(last, 35, 10)));
    EXPECT_EQ(qAlpha(probe(last, 2, 10)), 0);

    // A second play() after the end does not start again.
    player->play();
    EXPECT_FALSE(movie.timerRunning()) << "a movie that has played stays on its last frame";
    EXPECT_EQ(movie.frameNumber(), 4);
    // processEvents lets the widget notice the close and let go of its player.
    player->close();
    QApplication::processEvents();
    EXPECT_EQ(shown.widget().movie(), nullptr);
    EXPECT_EQ(qAlpha(probe(draw(shown.host), 35, 10)), 0) << "nothing drawn once closed";
}

TEST(OneShotMovie, FillsItsFrameCroppingWhatOverflows)
{
    auto player = std::make_shared<QtMoviePlayer>(onceMovie);
    // A 40 by 40 frame, so the 40 by 20 movie is scaled by its height; pixels are read directly
    // below, not through probe.
    Shown shown([player] { return OneShotMovie(player).frame(FrameSpec { .width = 40, .height = 40 }); });
    shown.host.resize(40, 40);
    QApplication::processEvents();
    const QImage image = draw(shown.host);
    // 40 by 20 scaled to 80 by 40 and centred: the left 20 points are cut off, so the square (x 0 to
    // 10) is out of sight, and the strip covers the whole height.
    EXPECT_EQ(qAlpha(image.pixel(2, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
}

TEST(OneShotMovie, AMissingOrBrokenFileFailsAtOnceAndDrawsNothing)
{
    const auto garbage = std::filesystem::path(::testing::TempDir()) / "broken.webp";
    // Writes a file that exists but cannot be decoded, so both a missing and a broken file are
    // tried.
    std::ofstream(garbage) << "RIFF....WEBPVP8X not a movie";
    for (const std::string& path : { std::string("/nonexistent/effect-dusk.webp"), garbage.string() }) {
        SCOPED_TRACE(path);
        auto player = std::make_shared<QtMoviePlayer>(path);
        // Failure is known when the player is made, before anything waits on it.
        EXPECT_EQ(player->status(), MoviePlayer::Status::failed);
        player->play();

        async::ManualExecutor executor;
        // ready() is awaited on this manual executor; runUntilIdle can only finish the task if a
        // failed player's ready() completes without waiting.
        async::ExecutorScope scope(executor);
        bool done = false;
        auto wait = [](std::shared_ptr<MoviePlayer> p, bool& flag) -> async::Task<void> {
            co_await p->ready();
            flag = true;
        };
        auto handle = async::spawn(wait(player, done), executor);
        executor.runUntilIdle();
        EXPECT_TRUE(done) << "no waiting on a failed movie";

        // Neither a one-shot nor a looping view gets a player for a bad path, and the looping one
        // draws nothing where the square would be.
        Shown shown([player] { return framed(OneShotMovie(player)); });
        EXPECT_EQ(shown.widget().movie(), nullptr);
        Shown looping([path] { return framed(LoopingMovie(path, true)); });
        EXPECT_EQ(looping.widget().movie(), nullptr);
        EXPECT_EQ(qAlpha(probe(draw(looping.host), 2, 10)), 0);
    }
}

} // namespace
} // namespace nocturo::ui
