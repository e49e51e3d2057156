// Frames of the mascot and of each effect at chosen instants of their timelines, drawn by the real
// renderer on a clock the test moves, and read back pixel by pixel.
#include <cstdlib>
#include <memory>
#include <optional>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include "companion/Feed.h"
#include "desktop/Art.h"
#include "desktop/EffectView.h"
#include "desktop/PeekingPip.h"
#include "desktop/StillsOnly.h"
#include "support/DayAtStage.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "ui/qt/Animator.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/MovieWidget.h"

namespace nocturo {
namespace {

using ui::Animator;

// Hosts a view at a fixed size with the animator on a virtual clock.
class Frames {
public:
    Frames(std::function<ui::View()> body, QSize size, std::vector<async::Observable*> observed = {})
        : view_(std::move(body))
    {
        for (async::Observable* model : observed) {
            view_.observe(*model);
        }
        Animator::shared().useClock([this] { return now_; });
        view_.setAttribute(Qt::WA_DontShowOnScreen);
        view_.renderNow();
        view_.show();
        view_.resize(size);
        QApplication::processEvents();
    }
    ~Frames() { Animator::shared().useClock(nullptr); }

    void render() { view_.renderNow(); }
    void at(double t)
    {
        now_ = t;
        Animator::shared().tick();
    }
    double now() const { return now_; }
    // The breathing still's loop, if one is drawn.
    ui::FramePlayer* breath()
    {
        for (QWidget* child : view_.findChildren<QWidget*>()) {
            if (auto* movie = dynamic_cast<ui::MovieWidget*>(child); movie && movie->movie()) {
                return movie->movie();
            }
        }
        return nullptr;
    }
    // Shows the frame a playing loop shows `t` seconds after its start (its own timer runs on real time).
    void breathAt(double t)
    {
        ui::FramePlayer* loop = breath();
        if (!loop || !loop->timerRunning()) {
            return;
        }
        int ms = static_cast<int>(std::lround(t * 1000));
        int frame = 0;
        const auto& frames = loop->frames();
        while (ms >= frames[std::size_t(frame)].delay) {
            ms -= frames[std::size_t(frame)].delay;
            frame = (frame + 1) % int(frames.size());
        }
        loop->seek(frame);
    }
    // Over a transparent ground, as on the desktop.
    QImage image()
    {
        QImage image(view_.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view_.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

private:
    double now_ = 0;
    ui::HostingView view_;
};

// Art and bubbles, even half faded, stand out from the tint, which is never more than 42% opaque.
bool drawn(QColor pixel)
{
    return pixel.alpha() > 120;
}

// The highest and lowest rows of column x where art or a bubble is drawn.
std::optional<std::pair<int, int>> opaqueRows(const QImage& image, int x, int fromY = 0)
{
    std::optional<std::pair<int, int>> rows;
    for (int y = fromY; y < image.height(); ++y) {
        if (drawn(image.pixelColor(x, y))) {
            if (!rows) {
                rows = std::make_pair(y, y);
            }
            rows->second = y;
        }
    }
    return rows;
}

// The widest run of opaque pixels in rows from `fromY` down.
int opaqueWidth(const QImage& image, int fromY)
{
    int widest = 0;
    for (int y = fromY; y < image.height(); y += 4) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (drawn(image.pixelColor(x, y))) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        widest = std::max(widest, first < 0 ? 0 : last - first + 1);
    }
    return widest;
}

// --- The mascot -------------------------------------------------------------------------------------

class MascotFrames : public testing::Test {
protected:
    MascotFrames() { test::dayAtStage(feed); }

    std::unique_ptr<Frames> show(bool reduceMotion)
    {
        auto frames = std::make_unique<Frames>(
            [this, reduceMotion] {
                return PeekingPip { feed, model, {}, state, reduceMotion }.body();
            },
            QSize(480, 570), std::vector<async::Observable*> { &state });
        return frames;
    }
    // The top of the art, along the mascot's middle column.
    static int artTop(Frames& frames) { return opaqueRows(frames.image(), 480 - 15 - 225, 285)->first; }

    test::FakePlatform desktop;
    Feed feed { desktop.services(), nullptr, std::make_unique<test::FakeAccount>(*desktop.executor), false };
    DesktopPipModel model;
    PeekingPip::State state;
};

TEST_F(MascotFrames, HoveringLiftsTheArtWithASpringThatOvershootsAndSettlesAt21Points)
{
    auto frames = show(true); // no breathing underneath
    const int rest = artTop(*frames);
    model.hovering = true;
    frames->render();
    EXPECT_EQ(artTop(*frames), rest) << "starts where it was";
    // Response 0.35 s, damping 0.7: the peak comes 0.245 s in, 4.6% past the lift.
    frames->at(0.245);
    EXPECT_NEAR(rest - artTop(*frames), 22, 0.6);
    frames->at(0.1);
    frames->at(2);
    EXPECT_EQ(rest - artTop(*frames), 21);
    EXPECT_FALSE(Animator::shared().running());
}

TEST_F(MascotFrames, TheStillBreathes6PointsOver2Point6SecondsWithoutEndUnlessMotionIsReduced)
{
    const test::StillsOnly stills;
    for (const bool reduce : { false, true }) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        state.breathing = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last frames' widgets
        auto frames = show(reduce);
        const int top = [&] {
            frames->at(0);
            return artTop(*frames);
        }();
        const int rest = top; // both start at the resting place
        const auto sinkAt = [&](double t) {
            frames->breathAt(t);
            return artTop(*frames) - rest;
        };
        EXPECT_NEAR(sinkAt(1.3), reduce ? 0 : 3, 0.6);
        EXPECT_EQ(sinkAt(2.6), reduce ? 0 : 6);
        EXPECT_EQ(sinkAt(5.2), 0);
        EXPECT_EQ(sinkAt(7.8), reduce ? 0 : 6);
        // Its own loop plays it: the animator has nothing to do.
        ASSERT_NE(frames->breath(), nullptr);
        EXPECT_EQ(frames->breath()->timerRunning(), !reduce);
        EXPECT_FALSE(Animator::shared().running());
    }
}

// The bubble column's drawn box above the mascot: its top row and its rightmost column.
struct ColumnBox {
    int top = -1;
    int right = -1;
};
ColumnBox columnBox(const QImage& image)
{
    ColumnBox box;
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (drawn(image.pixelColor(x, y))) {
                box.top = box.top < 0 ? y : box.top;
                box.right = std::max(box.right, x);
            }
        }
    }
    return box;
}

TEST_F(MascotFrames, TheBubbleColumnGrowsFromSixTenthsAtItsBottomTrailingCornerAsItFadesInAndBackAsItGoes)
{
    const test::StillsOnly stills;
    const auto spring = ui::Animation::spring(0.38, 0.78);
    model.talkingMotion = spring;
    // Reduce Motion leaves the controller's spring as it is: the column moves the same way.
    for (const bool reduce : { false, true }) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        model.talking = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto frames = show(reduce);
        frames->at(100);
        model.talking = true;
        frames->render();
        EXPECT_LT(columnBox(frames->image()).top, 0) << "transparent as it comes";
        const std::vector<double> instants { 0.12, 0.2 };
        std::vector<ColumnBox> growing;
        for (const double t : instants) {
            frames->at(100 + t);
            growing.push_back(columnBox(frames->image()));
        }
        frames->at(102);
        const ColumnBox full = columnBox(frames->image());
        ASSERT_GT(full.top, 0);
        // The anchor: the bottom trailing corner of the column with its 40-point padding, 10 points
        // above the mascot's strip.
        const double bottom = 570 - 285 - 10;
        const double anchorX = 480;
        for (std::size_t i = 0; i < instants.size(); ++i) {
            const double scale = 0.6 + 0.4 * spring.progress(instants[i]);
            SCOPED_TRACE(instants[i]);
            EXPECT_NEAR(growing[i].top, bottom - scale * (bottom - full.top), 2);
            EXPECT_NEAR(growing[i].right, anchorX - scale * (anchorX - full.right), 2);
        }
        frames->at(102);
        model.talking = false;
        frames->render();
        frames->at(102.08);
        const ColumnBox leaving = columnBox(frames->image());
        const double scale = 1 - 0.4 * spring.progress(0.08);
        EXPECT_NEAR(leaving.top, bottom - scale * (bottom - full.top), 2) << "shrinks back as it fades";
        frames->at(104);
        EXPECT_LT(columnBox(frames->image()).top, 0) << "gone";
    }
}

TEST_F(MascotFrames, TheBubbleAndTheRepliesCastTheirShadowsPastTheEdgesOfTheirColumn)
{
    const test::StillsOnly stills;
    model.talking = true;
    auto frames = show(true);
    frames->at(100);
    const QImage image = frames->image();
    const ColumnBox box = columnBox(image);
    ASSERT_GT(box.top, 0);
    // The bubble and every reply end at the column's trailing edge; their shadows go on past it.
    int rows = 0;
    for (int y = box.top; y < 250; ++y) {
        if (drawn(image.pixelColor(box.right, y))) {
            ++rows;
            EXPECT_GT(image.pixelColor(box.right + 3, y).alpha(), 0) << "row " << y;
        }
    }
    EXPECT_GT(rows, 60) << "the bubble's side and the replies' ends";
    // The bubble is the column's widest view: its shadow reaches past the leading edge too.
    const int middle = box.top + 20;
    int left = 0;
    while (left < image.width() && !drawn(image.pixelColor(left, middle))) {
        ++left;
    }
    EXPECT_GT(image.pixelColor(left - 3, middle).alpha(), 0);
}

TEST_F(MascotFrames, TheArtReachesThePanelsBottomEdgeAtEveryRiseWithAMovieOrAStill)
{
    // The art is taller than the mascot's 285-point window; moved up by its rise and the lift, what
    // lies below must come up with it, down to the panel's bottom edge.
    const auto reachesTheBottom = [](const QImage& image) {
        for (const int x : { 150, 240, 330 }) {
            for (int y = 470; y < 570; ++y) {
                if (!drawn(image.pixelColor(x, y))) {
                    return testing::AssertionFailure() << "nothing drawn at " << x << "," << y;
                }
            }
        }
        return testing::AssertionSuccess();
    };
    for (const bool movie : { true, false }) {
        std::optional<test::StillsOnly> stills;
        if (!movie) {
            stills.emplace();
        }
        for (const char* stage : { "sleepy", "vampire" }) {
            for (const bool reduce : { false, true }) {
                SCOPED_TRACE(testing::Message()
                    << stage << (movie ? " movie" : " still") << (reduce ? ", reduce motion" : ""));
                test::dayAtStage(feed, stage);
                model.hovering = false;
                state.breathing = false;
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                auto frames = show(reduce);
                frames->at(0);
                EXPECT_TRUE(reachesTheBottom(frames->image())) << "at rest";
                frames->at(1.3);
                frames->breathAt(1.3);
                EXPECT_TRUE(reachesTheBottom(frames->image())) << "mid-breath";
                // Lifted 21 points with the hover spring: through its overshoot to the top of the lift.
                model.hovering = true;
                frames->render();
                for (const double t : { 0.1, 0.245, 2.0 }) {
                    frames->at(1.3 + t);
                    EXPECT_TRUE(reachesTheBottom(frames->image())) << "lifting, " << t << " s in";
                }
            }
        }
    }
}

TEST(MascotMovies, EveryFrameLeavesRoomAboveTheArtForTheHighestRise)
{
    // The vampire's rise with the lift and the hover spring's overshoot moves the movie up 69 points
    // into its 285-point window; art above that row would be cut off at the window's top.
    for (const char* name : { "pip-sleepy", "pip-vampire" }) {
        SCOPED_TRACE(name);
        const auto path = Art::movie(name);
        ASSERT_TRUE(path);
        QImageReader reader(QString::fromStdString(*path));
        int frames = 0;
        for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read(), ++frames) {
            frame = frame.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < 70; ++y) {
                for (int x = 0; x < frame.width(); ++x) {
                    ASSERT_EQ(qAlpha(frame.pixel(x, y)), 0) << "frame " << frames << " at " << x << "," << y;
                }
            }
        }
        EXPECT_GT(frames, 10);
    }
}

// --- The effects ------------------------------------------------------------------------------------

// Plays an effect's timeline on the frames' clock, one row at its moment.
class EffectFrames : public testing::Test {
protected:
    void start(ScreenEffect effect, bool reduceMotion)
    {
        frames.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model = std::make_unique<EffectModel>();
        model->message = "Fangs out. 6h 52m with AI today. Log off and I'll shrink them back.";
        model->reduceMotion = reduceMotion;
        steps = EffectModel::timeline(effect, reduceMotion);
        next = 0;
        frames = std::make_unique<Frames>(
            [this, effect] {
                return EffectView(effect, *model, { 0, 0, 1440, 900 }).body();
            },
            QSize(1440, 900));
    }
    QImage at(double t)
    {
        for (; next < steps.size() && steps[next].at <= t; ++next) {
            frames->at(steps[next].at);
            model->apply(steps[next]);
            frames->render();
        }
        frames->at(t);
        return frames->image();
    }

    std::unique_ptr<EffectModel> model;
    std::vector<EffectModel::Step> steps;
    std::size_t next = 0;
    std::unique_ptr<Frames> frames;
};

TEST_F(EffectFrames, TheTintFadesInAlongItsEase)
{
    struct Row {
        ScreenEffect effect;
        bool reduce;
        double half; // the moment the tint is half in
        double alpha; // the top edge's colour opacity, fully in
    };
    for (const Row& row : { Row { ScreenEffect::dusk, false, 1.2, 0.3 },
             Row { ScreenEffect::dusk, true, 0.3, 0.3 }, Row { ScreenEffect::vampire, false, 0.75, 0.32 },
             Row { ScreenEffect::vampire, true, 0.3, 0.32 } }) {
        SCOPED_TRACE(std::string(rawValue(row.effect)) + (row.reduce ? ", reduce motion" : ""));
        start(row.effect, row.reduce);
        EXPECT_EQ(at(0).pixelColor(2, 0).alpha(), 0);
        EXPECT_NEAR(at(row.half).pixelColor(2, 0).alphaF(), row.alpha / 2, 0.01);
        const QImage full = at(2.5);
        if (const char* keep = std::getenv("NOCTURO_KEEP_FRAMES")) {
            full.save(QString::fromStdString(std::string(keep) + "/" + std::string(rawValue(row.effect))
                + (row.reduce ? "-reduced" : "") + ".png"));
        }
        EXPECT_NEAR(full.pixelColor(2, 0).alphaF(), row.alpha, 0.01);
    }
}

TEST_F(EffectFrames, TheVampireSpringsUpFromSixTenthsPastItsSizeAndSettles)
{
    start(ScreenEffect::vampire, false);
    EXPECT_EQ(opaqueWidth(at(1.55), 450), 0) << "transparent at the start of its row";
    // Response 0.6 s, damping 0.55: 85% of the way from 0.6 to 1 after 0.2 s; 12.6% past its size at
    // the peak, 0.359 s in, where it is drawn wider than the column that holds it.
    const int rising = opaqueWidth(at(1.55 + 0.2), 450);
    const int peak = opaqueWidth(at(1.55 + 0.359), 450);
    const int settled = opaqueWidth(at(4.0), 450);
    ASSERT_GT(settled, 300);
    EXPECT_NEAR(double(rising) / settled, 0.6 + 0.4 * 0.851, 0.01);
    EXPECT_NEAR(double(peak) / settled, 1 + 0.4 * 0.126, 0.01);
    EXPECT_NEAR(double(opaqueWidth(at(5.4 + 0.15), 450)) / settled, 0.8, 0.02) << "shrinks away with an ease";
}

TEST_F(EffectFrames, TheSunriseMascotRisesPastItsPlaceThenHopsUnlessMotionIsReduced)
{
    const int column = 1440 - 15 - 225;
    const auto top = [&](double t) { return opaqueRows(at(t), column, 500)->first; };
    start(ScreenEffect::sunrise, false);
    EXPECT_FALSE(opaqueRows(at(0.3), column, 500)) << "below the screen's edge";
    // Response 0.5 s, damping 0.6: 0.3125 s in, 9.5% (27 points) higher than its place.
    EXPECT_NEAR(899 - opaqueRows(at(0.3 + 0.3125), column, 500)->second, 27, 1);
    const int up = top(0.7 + 0.28);
    EXPECT_EQ(opaqueRows(at(0.7 + 0.28), column, 500)->second, 899) << "hopped, still down to the edge";
    const int down = top(0.7 + 0.56);
    const int end = top(2.1); // before the bubble comes above it
    // The hop: 28 points up after 0.28 s, down again after 0.56 s; up for good after its four plays.
    EXPECT_NEAR(down - up, 28, 2);
    EXPECT_EQ(down - end, 28);

    start(ScreenEffect::sunrise, true);
    // A plain 0.4 s ease: halfway up 0.2 s in, and no hop.
    const int half = top(0.5);
    const int placed = top(0.7);
    EXPECT_NEAR(half - placed, 142.5, 2);
    EXPECT_EQ(top(0.98), placed);
    EXPECT_EQ(top(2.1), placed);
}

TEST_F(EffectFrames, TheBubbleRisesIntoPlaceAsItFadesIn)
{
    start(ScreenEffect::dusk, false);
    // The dusk bubble stands 300 points above the bottom edge, 48 from the right.
    const int column = 1440 - 48 - 60;
    EXPECT_FALSE(opaqueRows(at(2.6), column, 300));
    // Halfway through its ease: half transparent and 4 points lower.
    const QImage half = at(2.6 + 0.175);
    const auto end = opaqueRows(at(4.0), column, 300);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->second, 900 - 300 - 1);
    EXPECT_EQ(opaqueRows(half, column, 300)->first, end->first + 4);
    EXPECT_EQ(opaqueRows(half, column, 300)->second, end->second + 4) << "its lower edge below its frame too";
    EXPECT_NEAR(half.pixelColor(column, end->first + 20).alphaF(), 0.5 + 0.5 * 0.3 * 0.5, 0.06);
}

} // namespace
} // namespace nocturo
