/*
 * Tests the screen effects end to end. EffectModel::timeline is checked as a table of moments,
 * with and without reduced motion. EffectWindow is then driven on a ManualExecutor against
 * FakeScreenDesktop: the executor's continuous clock is advanced to just before and just after
 * each moment, and the tests read the model, the fake panel and the fake movies. Later tests check
 * EffectView's geometry and its hidden states through ui::Inspection.
 */
#include "desktop/EffectWindow.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "desktop/EffectView.h"
#include "desktop/FakeScreenDesktop.h"
#include "ui/Inspection.h"
#include "ui/Resources.h"

namespace nocturo {
namespace {

using P = EffectModel::Property;

// Each row lists the `at` of every step in order, so duplicates count. Sunrise has two steps at
// 0.3.
TEST(EffectTimeline, EachEffectHasItsRowsAndLength)
{
    struct Row {
        ScreenEffect effect;
        std::vector<double> moments;
    };
    const std::vector<Row> rows {
        { ScreenEffect::dusk, { 0, 2.6, 4.8, 5.4, 6.0 } },
        { ScreenEffect::vampire, { 0, 1.55, 1.85, 5.4, 5.8, 7.6 } },
        { ScreenEffect::sunrise, { 0, 0.3, 0.3, 2.2, 5.0, 5.4, 5.9, 6.6 } },
    };
    for (const auto& row : rows) {
        std::vector<double> moments;
        for (const auto& step : EffectModel::timeline(row.effect, false)) {
            moments.push_back(step.at);
        }
        EXPECT_EQ(moments, row.moments) << rawValue(row.effect);
        // The last step carries no changes: it only marks when the effect ends, for example 6.0 s
        // for dusk.
        EXPECT_TRUE(EffectModel::timeline(row.effect, false).back().changes.empty());
    }
}

TEST(EffectTimeline, ReduceMotionFadesTheTintInAShortEaseUsesNoSpringAndNeverHops)
{
    for (const ScreenEffect effect : allScreenEffects) {
        for (const auto& step : EffectModel::timeline(effect, true)) {
            for (const auto& change : step.changes) {
                EXPECT_NE(change.property, P::hop) << rawValue(effect);
                if (change.property == P::tint) {
                    EXPECT_EQ(step.motion, ui::Animation::easeInOut(0.6))
                        << rawValue(effect) << " at " << step.at;
                }
            }
            // Only the curve is compared, so a spring with any parameters fails, not just
            // spring(1, 1).
            if (step.motion) {
                EXPECT_NE(step.motion->curve, ui::Animation::spring(1, 1).curve)
                    << rawValue(effect) << " at " << step.at;
            }
        }
    }
    const auto sunrise = EffectModel::timeline(ScreenEffect::sunrise, false);
    EXPECT_EQ(sunrise[1].motion, ui::Animation::spring(0.5, 0.6));
    EXPECT_EQ(sunrise[2].changes, (std::vector<EffectModel::Change> { { P::hop, 1 } }));
    EXPECT_EQ(sunrise[2].motion, ui::Animation::easeInOut(0.28).delayed(0.4).repeating(4, true));
    EXPECT_EQ(EffectModel::timeline(ScreenEffect::sunrise, true)[1].motion, ui::Animation::easeInOut(0.4));
}

// Each test builds its window with make(). The panel it shows is read back through the fake
// desktop.
class EffectWindowTest : public ::testing::Test {
protected:
    // The window is dropped first, while the executor and desktop it was built on still exist. The
    // executor is then dropped before the ExecutorScope member that refers to it.
    ~EffectWindowTest() override
    {
        window.reset();
        executor.reset();
    }

    // With `movies`, the effect's movie plays from the fake desktop.
    void make(ScreenEffect effect, bool movies = false)
    {
        // The fake desktop fills each service slot. The last slot stays null unless `movies` is
        // set, so by default no movie player is made. Every window gets a 1440×900 frame and the
        // same message.
        window = std::make_unique<EffectWindow>(
            EffectWindow::Services { *executor, desk, desk, movies ? &desk : nullptr }, effect,
            platform::Rect { 0, 0, 1440, 900 }, "Fangs out.", nullptr);
        // Counts onFinish calls, so tests can check that ending runs exactly once.
        window->onFinish = [this] { ++finishes; };
    }
    // at(0) throws if no panel was shown, so a missing panel fails loudly.
    test::FakeScreenDesktop::Panel& panel() { return *desk.panels.at(0); }

    std::unique_ptr<async::ManualExecutor> executor = std::make_unique<async::ManualExecutor>();
    // Makes the executor current, so FakeScreenDesktop::Movie can read the clock through
    // Executor::current().
    async::ExecutorScope scope { *executor };
    test::FakeScreenDesktop desk;
    std::unique_ptr<EffectWindow> window;
    int finishes = 0;
};

// Vampire's moments are 0, 1.55, 1.85, 5.4, 5.8 and 7.6 s. Each is probed 1 ms before and after.
TEST_F(EffectWindowTest, TheTimelineRunsOnItsMomentsAndClosesAtItsEndWithoutFade)
{
    make(ScreenEffect::vampire);
    EXPECT_TRUE(panel().open);
    EXPECT_EQ(window->model().tint.get(), 0) << "transparent until started";
    window->start();
    // Starting registers mouse-down monitors with the desktop. Two are live while the effect runs.
    EXPECT_EQ(desk.liveMonitors(), 2);
    const double start = executor->now(async::Clock::continuous);
    // Moves to `t` seconds after the start.
    const auto to = [&](double t) { executor->advance(start + t - executor->now(async::Clock::continuous)); };
    // Runs the moment-0 step without moving the clock.
    executor->runUntilIdle();
    EXPECT_EQ(window->model().tint.get(), 1);
    EXPECT_EQ(window->model().tintMotion, ui::Animation::easeInOut(1.5));
    to(1.549);
    EXPECT_FALSE(window->model().pipShown.get());
    to(1.551);
    EXPECT_TRUE(window->model().pipShown.get());
    EXPECT_EQ(window->model().pipMotion, ui::Animation::spring(0.6, 0.55));
    to(1.851);
    EXPECT_TRUE(window->model().bubbleShown.get());
    to(5.401);
    EXPECT_FALSE(window->model().bubbleShown.get());
    EXPECT_FALSE(window->model().pipShown.get());
    to(7.599);
    EXPECT_TRUE(panel().open);
    to(7.601);
    EXPECT_FALSE(panel().open);
    // Reaching the end closes the panel plainly, with no fade.
    EXPECT_FALSE(panel().faded);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(desk.liveMonitors(), 0);
}

// 0 is a global click, 1 a local click (click(false)), 2 the desktop's close callback, and 3
// Escape.
TEST_F(EffectWindowTest, AnyClickEndsItWithAShortFadeAndTheTimelineStops)
{
    // A click in another application, one on the panel, the desktop closing the panel at a click, and
    // Escape wherever the keyboard is.
    for (const int way : { 0, 1, 2, 3 }) {
        // Clearing panels makes panel() refer to this round's panel. make() replaces the last
        // round's window.
        desk.panels.clear();
        finishes = 0;
        make(ScreenEffect::dusk);
        window->start();
        // At 1 s only dusk's first step has run.
        executor->advance(1);
        if (way == 2) {
            ASSERT_TRUE(panel().closedByDesktop);
            panel().closedByDesktop();
        } else if (way == 3) {
            desk.pressEscape();
        } else {
            desk.click(way == 0);
        }
        EXPECT_TRUE(panel().faded);
        EXPECT_EQ(panel().fadeSeconds, 0.3);
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(desk.liveMonitors(), 0);
        EXPECT_EQ(desk.liveEscapes(), 0);
        // This goes well past dusk's 6.0 s end, so any row still scheduled would have run.
        executor->advance(10);
        EXPECT_FALSE(window->model().bubbleShown.get()) << "no later row ran";
        EXPECT_EQ(finishes, 1);
    }
}

// The second call, without fade, must neither undo the fade nor report a second finish.
TEST_F(EffectWindowTest, FinishingTwiceChangesNothingTheSecondTime)
{
    make(ScreenEffect::sunrise);
    window->start();
    window->finish(true);
    window->finish(false);
    EXPECT_TRUE(panel().faded);
    EXPECT_EQ(finishes, 1);
}

// With monitors refused, the click reaches no handler, so only the timeline's own end (6.0 s for
// dusk) closes the panel.
TEST_F(EffectWindowTest, RefusedMonitorsLeaveOnlyTheEndOfTheTimeline)
{
    desk.refuseMonitors = true;
    make(ScreenEffect::dusk);
    window->start();
    desk.click();
    executor->advance(5.9);
    EXPECT_TRUE(panel().open);
    executor->advance(0.1);
    EXPECT_FALSE(panel().open);
    EXPECT_EQ(finishes, 1);
}

// Held panels stay unshown until show(). Each round takes the timeline's zero either from the show
// at 4 s or from showLimit.
TEST_F(EffectWindowTest, TheTimelineRunsWholeFromWhenThePanelIsOnScreenOrFromTheLimitAtLatest)
{
    // A desktop that shows the panel after 4 s, and one that never does.
    desk.holdShows = true;
    for (const bool shows : { true, false }) {
        desk.panels.clear();
        finishes = 0;
        make(ScreenEffect::dusk);
        window->start();
        // When the panel is never shown, the clock stops 50 ms short of the limit, and nothing
        // must have played yet.
        executor->advance(shows ? 4 : EffectWindow::showLimit - 0.05);
        EXPECT_EQ(window->model().tint.get(), 0) << "nothing plays before the panel is on screen";
        // The timeline's zero: now when shown, or showLimit when never shown (now + 0.05).
        const double from = executor->now(async::Clock::continuous) + (shows ? 0 : 0.05);
        if (shows) {
            panel().show();
        }
        const auto to
            = [&](double t) { executor->advance(from + t - executor->now(async::Clock::continuous)); };
        to(0.05);
        EXPECT_EQ(window->model().tint.get(), 1) << "shown: " << shows;
        // Dusk ends at 6.0 s, so the panel is still open at 5.99 s and closed at 6.05 s.
        to(5.99);
        EXPECT_TRUE(panel().open) << "the whole timeline plays; shown: " << shows;
        EXPECT_FALSE(window->model().bubbleShown.get());
        to(6.05);
        EXPECT_FALSE(panel().open) << "shown: " << shows;
        EXPECT_EQ(finishes, 1);
    }
}

// The click at 1 s ends the effect before the panel is shown. A later show() must start nothing.
TEST_F(EffectWindowTest, AClickWhileThePanelWaitsToBeShownEndsIt)
{
    desk.holdShows = true;
    make(ScreenEffect::vampire);
    window->start();
    executor->advance(1);
    desk.click();
    EXPECT_TRUE(panel().faded);
    EXPECT_EQ(finishes, 1);
    panel().show();
    executor->advance(EffectWindow::showLimit + 10);
    EXPECT_EQ(window->model().tint.get(), 0) << "no row ran";
    EXPECT_EQ(finishes, 1);
}

// Under reduce motion the pip still appears by 1 s, but with a 0.4 s ease instead of a spring, and
// hop stays false.
TEST_F(EffectWindowTest, UnderReduceMotionTheSunriseNeverHops)
{
    desk.reduce = true;
    make(ScreenEffect::sunrise);
    EXPECT_TRUE(window->model().reduceMotion);
    window->start();
    executor->advance(1);
    EXPECT_TRUE(window->model().pipShown.get());
    EXPECT_FALSE(window->model().hop.get());
    EXPECT_EQ(window->model().pipMotion, ui::Animation::easeInOut(0.4));
}

// --- The movie --------------------------------------------------------------------------------------

TEST_F(EffectWindowTest, TheTimelineWaitsForTheMovieAndTheMovieStartsWithIt)
{
    // Ready just before the poll at 0.4 s (the wait polls every 20 ms).
    desk.movieLoadSeconds = 0.39;
    // The clock is taken before make() because the movie's load begins when the window builds it:
    // ready at built + 0.39 s.
    const double built = executor->now(async::Clock::continuous);
    make(ScreenEffect::vampire, true);
    ASSERT_EQ(desk.movies.size(), 1u);
    EXPECT_TRUE(desk.movies[0]->path.ends_with("/effect-vampire.webp")) << desk.movies[0]->path;
    EXPECT_EQ(window->model().player, desk.movies[0]);
    window->start();
    // Times here count from the build, not from start().
    const auto at = [&](double t) { executor->advance(built + t - executor->now(async::Clock::continuous)); };
    at(0.389);
    EXPECT_EQ(window->model().tint.get(), 0);
    EXPECT_EQ(desk.movies[0]->plays, 0);
    at(0.401);
    EXPECT_EQ(window->model().tint.get(), 1) << "the tint starts with the movie";
    EXPECT_EQ(desk.movies[0]->plays, 1);
    at(7.99);
    EXPECT_TRUE(panel().open);
    at(8.01);
    // The 0.4 s wait plus vampire's 7.6 s timeline puts the end at 8.0 s.
    EXPECT_FALSE(panel().open) << "7.6 s of timeline after 0.4 s of waiting";
    EXPECT_TRUE(desk.movies[0]->closed);
}

// First round: the movie never becomes ready, so the wait stops at the 1 s cap. Second round: it
// fails at 0.2 s and the wait stops at the next poll.
TEST_F(EffectWindowTest, AMovieNeverReadyOrFailedHoldsTheTimelineBackAtMostOneSecond)
{
    for (const bool fails : { false, true }) {
        desk.panels.clear();
        desk.movies.clear();
        desk.movieLoadSeconds = fails ? std::optional<double>(0.2) : std::nullopt;
        const double built = executor->now(async::Clock::continuous);
        make(ScreenEffect::dusk, true);
        // Set after make() but before the window polls the status, so the poll sees a failure.
        desk.movies.at(0)->fails = fails;
        window->start();
        const double wait = fails ? 0.2 : 1.0;
        // Stops 30 ms short of the expected end of the wait. The next 80 ms advance crosses it.
        executor->advance(built + wait - 0.03 - executor->now(async::Clock::continuous));
        EXPECT_EQ(window->model().tint.get(), 0) << fails;
        executor->advance(0.08);
        EXPECT_EQ(window->model().tint.get(), 1) << fails;
        EXPECT_EQ(desk.movies[0]->plays, 1) << "started whatever its state";
        // Ends each round so the next round starts with no window running.
        window->finish(false);
    }
}

// The movie never loads, and the click at 0.5 s falls inside the wait.
TEST_F(EffectWindowTest, AClickDuringTheWaitStopsTheMovieBeforeAnyRow)
{
    desk.movieLoadSeconds = std::nullopt;
    make(ScreenEffect::sunrise, true);
    window->start();
    executor->advance(0.5);
    desk.click();
    EXPECT_TRUE(panel().faded);
    EXPECT_EQ(finishes, 1);
    executor->advance(3);
    EXPECT_EQ(window->model().tint.get(), 0);
    EXPECT_FALSE(window->model().pipShown.get());
    EXPECT_EQ(desk.movies[0]->plays, 0);
    EXPECT_TRUE(desk.movies[0]->closed) << "let go of when the fade ends";
}

// First reduce motion, then a resource directory without the movie file. Neither creates a player
// or a movie layer.
TEST_F(EffectWindowTest, ReduceMotionOrAMissingFilePlaysNoMovie)
{
    desk.reduce = true;
    make(ScreenEffect::vampire, true);
    EXPECT_TRUE(desk.movies.empty());
    EXPECT_EQ(window->model().player, nullptr);
    EXPECT_FALSE(ui::Inspection(panel().body()).findKind(ui::Kind::movie));
    window->start();
    executor->runUntilIdle();
    EXPECT_EQ(window->model().tint.get(), 1) << "no wait for a movie";

    desk.reduce = false;
    desk.panels.clear();
    // The directory is restored right after make(), since the file is looked up while the window
    // is built.
    const std::string saved = ui::Resources::directory();
    ui::Resources::setDirectory(::testing::TempDir());
    make(ScreenEffect::vampire, true);
    ui::Resources::setDirectory(saved);
    EXPECT_TRUE(desk.movies.empty());
    EXPECT_FALSE(ui::Inspection(panel().body()).findKind(ui::Kind::movie));
}

// Layer 0 is the tint shape and layer 1 the movie. Layer 2 is checked only by the count.
TEST_F(EffectWindowTest, TheMovieLiesBetweenTheTintAndTheArt)
{
    make(ScreenEffect::dusk, true);
    const ui::View body = panel().body();
    const auto& layers = body.children();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].kind(), ui::Kind::shape);
    EXPECT_EQ(layers[1].kind(), ui::Kind::movie);
    EXPECT_EQ(layers[1].node().player, desk.movies.at(0));
}

// --- The view ---------------------------------------------------------------------------------------

TEST(EffectViewGeometry, VampireWidthAndSunriseGlowFollowTheScreen)
{
    // 489.6 is 34% of 1440. The same share of 2560 would be 870.4, but the wider screen gets 560.
    EXPECT_DOUBLE_EQ(EffectView::vampireWidth(1440), 489.6);
    EXPECT_DOUBLE_EQ(EffectView::vampireWidth(2560), 560);
    const auto glow = EffectView::gradient(ScreenEffect::sunrise, 1440, 900);
    EXPECT_EQ(glow.kind, ui::Gradient::Kind::radial);
    // 1152 is 0.8 × 1440.
    EXPECT_DOUBLE_EQ(glow.endRadius, 1152);
    EXPECT_DOUBLE_EQ(glow.startY, 1.1);
    EXPECT_EQ(glow.colors.size(), 3u);
    EXPECT_EQ(EffectView::gradient(ScreenEffect::dusk, 1440, 900).colors.front(),
        ui::Color::rgb(0.2, 0.1, 0.41, 0.3));
}

// The outermost modifier of its kind.
template <class M> const M* modifier(const ui::Node& node)
{
    // Null when the node carries no modifier of kind M. The tests dereference it as if one were
    // present.
    const M* found = nullptr;
    for (const auto& m : node.modifiers) {
        if (const auto* one = std::get_if<M>(&m)) {
            // A later match overwrites an earlier one, so the last in the list wins.
            found = one;
        }
    }
    return found;
}

TEST(EffectViewGeometry, HiddenPartsAreTransparentAndLowered)
{
    EffectModel model;
    model.message = "Fangs back in. A little more human.";
    const EffectView view(ScreenEffect::sunrise, model, { 0, 0, 1440, 900 });
    // Inspection is built from a lambda, so a later get() renders the body again after the model
    // changes.
    ui::Inspection inspect([&] { return view.body(); });

    auto bubble = inspect.get(model.message);
    EXPECT_FALSE(bubble.visible());
    // Hidden, the bubble sits 8 points lower and the pip's second child 285 points lower. Shown,
    // both offsets are 0.
    EXPECT_EQ(modifier<ui::mod::Offset>(bubble.node())->y, 8);
    EXPECT_EQ(bubble.font.size, 15);
    EXPECT_EQ(modifier<ui::mod::Offset>(view.pip().children().at(1).node())->y, 285);

    model.bubbleShown = true;
    model.pipShown = true;
    bubble = inspect.get(model.message);
    EXPECT_TRUE(bubble.visible());
    EXPECT_EQ(modifier<ui::mod::Offset>(bubble.node())->y, 0);
    EXPECT_EQ(modifier<ui::mod::Offset>(view.pip().children().at(1).node())->y, 0);

    const EffectView vampire(ScreenEffect::vampire, model, { 0, 0, 1440, 900 });
    // The same message is set in 20-point type on vampire, against 15 on sunrise.
    EXPECT_EQ(ui::Inspection(vampire.body()).get(model.message).font.size, 20);
}

} // namespace
} // namespace nocturo
