/*
 * Tests DesktopPip, the controller of the mascot panel that peeks from the corner of the primary
 * screen. Static rules come first: the mascot's day turns at 05:00 local time, when the mascot
 * shows, effect captions and the mascot's hit rectangle. The fixture then drives a live
 * controller. launch() builds it over a Feed, and poll() writes a finished poll into the feed and
 * drains the manual executor, which is how the controller learns of each new stage.
 * FakeScreenDesktop keeps every panel it has opened, so the latest one can be a fading or closed
 * panel while shown() is the controller's current one. The last section inspects the PeekingPip
 * view through ui::Inspection.
 */
#include "desktop/DesktopPip.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/NotificationCenter.h"
#include "base/LocalCalendar.h"
#include "companion/Feed.h"
#include "desktop/FakeScreenDesktop.h"
#include "desktop/ScreenEffects.h"
#include "desktop/StillsOnly.h"
#include "invites/InvitesModel.h"
#include "platform/MemoryDefaults.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedHttpTransport.h"
#include "support/TimeZoneScope.h"
#include "ui/Inspection.h"
#include "ui/Resources.h"
#include "ui/Stage.h"

namespace nocturo {
namespace {

// Local times in São Paulo (UTC-3), where the tests run.
constexpr double noonDec15 = 1797346800;
constexpr double elevenPmDec15 = 1797386400;
// Half past four on the 16th still belongs to the 15th's mascot day; fiveAmDec16 is the first
// second of the 16th's.
constexpr double half4Dec16 = 1797406200;
constexpr double fiveAmDec16 = 1797408000;

// Whole seconds only: the fraction is dropped by the cast before it becomes a WallTime.
base::WallTime at(double seconds)
{
    return base::WallTime(std::chrono::seconds(static_cast<long long>(seconds)));
}

TEST(DesktopPipRules, TheMascotDayTurnsAtFiveInTheMorning)
{
    struct Row {
        double time;
        const char* day;
    };
    // The turn is exact to the second: fiveAmDec16 - 1 is still the 15th and fiveAmDec16 is the
    // 16th.
    const std::vector<Row> rows {
        { noonDec15, "2026-12-15" }, { elevenPmDec15, "2026-12-15" }, { half4Dec16, "2026-12-15" },
        { fiveAmDec16 - 1, "2026-12-15" }, { fiveAmDec16, "2026-12-16" },
        { 1798779600, "2026-12-31" }, // 1 January 2027, 02:00
        { 1772780400, "2026-03-05" }, // 6 March, 04:00
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DesktopPip::duskwardDay(at(row.time)), row.day) << row.time;
    }
}

// The mascot's day turns at 05:00 local, not at midnight, in a zone west of UTC and in one east of it
// with daylight saving.
TEST(DesktopPipRules, TheMascotDayTurnsAtFiveInEveryZone)
{
    using test::utcTime;
    const test::ZonedDay rows[] = {
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 2, 59, 59), "2026-12-15" }, // 23:59:59
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 3), "2026-12-15" }, // midnight: same day
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 7, 59, 59), "2026-12-15" }, // 04:59:59
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 8), "2026-12-16" }, // 05:00
        { "Europe/Berlin", utcTime(2026, 12, 15, 23), "2026-12-15" }, // midnight
        { "Europe/Berlin", utcTime(2026, 12, 16, 3, 59, 59), "2026-12-15" }, // 04:59:59
        { "Europe/Berlin", utcTime(2026, 12, 16, 4), "2026-12-16" }, // 05:00
        { "Europe/Berlin", utcTime(2026, 3, 29, 2, 59, 59), "2026-03-28" }, // 04:59:59 summer time
        { "Europe/Berlin", utcTime(2026, 3, 29, 3), "2026-03-29" }, // 05:00
        { "Europe/Berlin", utcTime(2026, 10, 25, 3, 59, 59), "2026-10-24" }, // 04:59:59 winter time
        { "Europe/Berlin", utcTime(2026, 10, 25, 4), "2026-10-25" }, // 05:00
    };
    for (const test::ZonedDay& row : rows) {
        // The zone applies only inside this loop pass, so each row is judged in its own zone and
        // the next row sets its own.
        const test::TimeZoneScope zone(row.zone);
        // The failure message prints the local wall time in the row's zone, to show which side of
        // 05:00 it fell on.
        EXPECT_EQ(DesktopPip::duskwardDay(row.time), row.day)
            << row.zone << " " << base::formatLocal(row.time, "yyyy-MM-dd HH:mm:ss");
    }
}

TEST(DesktopPipRules, ShowsOnlyWithTheSwitchOnNoNapNoByeAndAStageOtherThanPet)
{
    struct Row {
        bool enabled, napping, dismissed;
        Stage stage;
        bool shows;
    };
    // The first two rows show; each later row changes one input from those and must hide the
    // mascot.
    const std::vector<Row> rows {
        { true, false, false, Stage::sleepy, true },
        { true, false, false, Stage::vampire, true },
        { true, false, false, Stage::pet, false },
        { false, false, false, Stage::vampire, false },
        { true, true, false, Stage::vampire, false },
        { true, false, true, Stage::vampire, false },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DesktopPip::shows(row.enabled, row.napping, row.dismissed, row.stage), row.shows)
            << stageName(row.stage);
    }
    // A dismissal holds only while both the stage and the mascot day match the ones it was made
    // on; a dismissal with no day never holds.
    EXPECT_TRUE(DesktopPip::dismissalHolds(Stage::sleepy, "2026-12-15", Stage::sleepy, "2026-12-15"));
    EXPECT_FALSE(DesktopPip::dismissalHolds(Stage::sleepy, "2026-12-15", Stage::vampire, "2026-12-15"));
    EXPECT_FALSE(DesktopPip::dismissalHolds(Stage::sleepy, "2026-12-15", Stage::sleepy, "2026-12-16"));
    EXPECT_FALSE(DesktopPip::dismissalHolds(Stage::sleepy, std::nullopt, Stage::sleepy, "2026-12-15"));
}

TEST(DesktopPipRules, EffectCaptionsWithAndWithoutADay)
{
    // 95 minutes print as "1h 35m"; without a day, the dusk and vampire captions drop the time
    // sentence.
    Activity day;
    day.minutes = 95;
    EXPECT_EQ(DesktopPip::effectMessage(ScreenEffect::dusk, day),
        "*yawn* 1h 35m with AI today. Good moment to land it.");
    EXPECT_EQ(DesktopPip::effectMessage(ScreenEffect::dusk, std::nullopt), "*yawn* Good moment to land it.");
    EXPECT_EQ(DesktopPip::effectMessage(ScreenEffect::vampire, day),
        "Fangs out. 1h 35m with AI today. Log off and I'll shrink them back.");
    EXPECT_EQ(DesktopPip::effectMessage(ScreenEffect::vampire, std::nullopt),
        "Fangs out. Log off and I'll shrink them back.");
    // The sunrise caption ignores the day entirely.
    EXPECT_EQ(DesktopPip::effectMessage(ScreenEffect::sunrise, day), "Fangs back in. A little more human.");
    EXPECT_EQ(DesktopPip::effectMessage(ScreenEffect::sunrise, std::nullopt),
        "Fangs back in. A little more human.");
}

TEST(DesktopPipRules, TheMascotTakesTheLowerRightRectangleOfThePanel)
{
    // The mascot covers x from 110 up to but not including 440, and y from 0 up to but not
    // including 275: both edges are half-open.
    EXPECT_TRUE(DesktopPip::overMascot(110, 0));
    EXPECT_TRUE(DesktopPip::overMascot(439.9, 274.9));
    EXPECT_FALSE(DesktopPip::overMascot(109.9, 10));
    EXPECT_FALSE(DesktopPip::overMascot(440, 10));
    EXPECT_FALSE(DesktopPip::overMascot(200, 275));
    EXPECT_FALSE(DesktopPip::overMascot(200, -1));
}

class DesktopPipTest : public ::testing::Test {
protected:
    // The wall clock is set before the Feed exists so everything starts at noon on the 15th; the
    // drain lets the feed's startup work finish.
    DesktopPipTest()
    {
        executor->setWall(noonDec15);
        feed = std::make_unique<Feed>(
            platform.services(), nullptr, std::make_unique<test::FakeAccount>(*executor), false);
        executor->runUntilIdle();
    }
    // The controller is released first, while the executor and the feed it was given are still
    // alive.
    ~DesktopPipTest() override
    {
        pip.reset();
        executor.reset();
        feed.reset();
    }

    // Also called again in loops, where it replaces the previous controller; the quit callback
    // only counts.
    void launch()
    {
        pip = std::make_unique<DesktopPip>(*feed,
            DesktopPip::Services { *executor, defaults, center, workspace, [this] { ++quits; }, &desktop });
        executor->runUntilIdle();
    }

    // One finished poll: a day of this stage (none: no day).
    void poll(std::optional<std::string> stage, bool waitlisted = false)
    {
        if (stage) {
            Activity day;
            day.minutes = 95;
            day.stage = *stage;
            feed->activity = day;
        } else {
            feed->activity = std::nullopt;
        }
        feed->waitlisted = waitlisted;
        // Setting checked last marks the poll finished; the drain then lets the controller react
        // to it.
        feed->checked = true;
        executor->runUntilIdle();
    }

    // Null while the controller has no panel; otherwise the same object the fake desktop created,
    // so it can be compared with its panels.
    test::FakeScreenDesktop::Panel* shown() const
    {
        if (!pip->panel()) {
            return nullptr;
        }
        return static_cast<test::FakeScreenDesktop::Panel*>(pip->panel().get());
    }
    // The panel opened most recently, even when it is fading or closed, unlike shown().
    test::FakeScreenDesktop::Panel& last() { return *desk.panels.back(); }
    // The body is copied into the closure so the inspection keeps drawing that panel even if later
    // panels are opened.
    ui::Inspection view() const
    {
        return ui::Inspection([body = desk.panels.back()->body] { return body(); });
    }
    // Fails the test, naming the title, when there is no control with that title to press.
    void press(const std::string& title) { ASSERT_TRUE(view().press(title)) << title; }
    // A click on the mascot.
    void talk() { press(PeekingPip::accessibilityText); }
    // Runs the action of the mascot's context menu item with this exact title; a missing item is a
    // failure.
    void chooseFromContextMenu(const std::string& title)
    {
        const auto mascot = view().getLabel(PeekingPip::accessibilityText);
        for (const auto& item : mascot.node().contextMenu) {
            if (item.title == title) {
                item.action();
                return;
            }
        }
        FAIL() << "no context item " << title;
    }

    test::FakePlatform platform;
    // Aliases into the fake platform, so the fixture and the controller share one executor,
    // center, defaults and workspace.
    std::unique_ptr<async::ManualExecutor>& executor = platform.executor;
    async::NotificationCenter& center = platform.center;
    platform::MemoryDefaults& defaults = platform.defaults;
    test::RecordingWorkspace& workspace = platform.workspace;
    test::FakeScreenDesktop desk;
    // Each share call is recorded as minutes, stage and link text, with nullopt when no link was
    // passed.
    struct Shared {
        std::vector<std::tuple<double, Stage, std::optional<std::string>>> calls;
    } shares;
    // The fake desktop fills three of the controller's desktop roles; the last argument receives
    // share requests.
    DesktopPip::Desktop desktop { desk, desk, desk,
        [this](const Activity& day, Stage stage, const std::optional<base::Url>& link) {
            shares.calls.emplace_back(day.minutes, stage, link ? std::optional(link->text()) : std::nullopt);
        } };
    std::unique_ptr<Feed> feed;
    std::unique_ptr<DesktopPip> pip;
    int quits = 0;
};

// At launch the switch defaults to on but nothing shows until a poll. The first stage never plays
// an effect, while a later change does: vampire to pet plays sunrise and hides the mascot.
TEST_F(DesktopPipTest, HiddenAtLaunchAndTheFirstStageNeverPlaysAnEffect)
{
    launch();
    EXPECT_TRUE(defaults.boolean(DesktopPip::enabledKey));
    EXPECT_FALSE(shown());
    poll("vampire");
    ASSERT_TRUE(shown());
    EXPECT_FALSE(pip->effects().playing());
    poll("pet");
    EXPECT_FALSE(shown());
    ASSERT_TRUE(pip->effects().playing());
    EXPECT_EQ(pip->effects().playing()->effect(), ScreenEffect::sunrise);
}

TEST_F(DesktopPipTest, PeeksFromTheBottomRightCornerOfThePrimaryScreen)
{
    // The first screen is the primary one, even though the second one lies to its left.
    desk.screens = { { 0, 0, 1440, 900 }, { -1920, 0, 1920, 1080 } };
    launch();
    poll("sleepy");
    ASSERT_TRUE(shown());
    // The panel is 480 by 570, flush with the bottom right: 1440 - 480 = 960 and 900 - 570 = 330.
    EXPECT_EQ(shown()->place, (platform::Rect { 960, 330, 480, 570 }));
    EXPECT_EQ(shown()->level, ui::ScreenPanels::Level::floating);
    // The panel ignores mouse events by default, so clicks around the mascot fall through to what
    // lies beneath.
    EXPECT_TRUE(shown()->ignores);
    // Clicks on the mascot itself are the panel's even before the pointer has been seen there.
    EXPECT_EQ(shown()->mouseArea, (platform::Rect { 110, 295, 330, 275 }));

    desk.screens = { { 0, 0, 2560, 1440 } };
    // A screen change moves the panel: 2560 - 480 = 2080 and 1440 - 570 = 870.
    center.post(platform::Screens::didChangeNotification);
    executor->runUntilIdle();
    EXPECT_EQ(shown()->place, (platform::Rect { 2080, 870, 480, 570 }));
}

TEST_F(DesktopPipTest, AFinishedPollWithoutADayShowsTheSleepyMascotButFeedsNoEffect)
{
    launch();
    // The first poll hides the mascot for pet; the second, with no day, shows it again but must
    // not count as a stage change that plays an effect.
    poll("pet");
    poll(std::nullopt);
    ASSERT_TRUE(shown());
    EXPECT_FALSE(pip->effects().playing());
    EXPECT_EQ(view().texts().size(), 0u) << "bubbles closed";
}

TEST_F(DesktopPipTest, RepeatedAnnouncementsKeepOnePanel)
{
    launch();
    poll("vampire");
    // A second finished poll with an error must reuse the existing panel rather than open another.
    feed->error = "again";
    feed->checked = true;
    feed->source = Feed::Source::synced;
    executor->runUntilIdle();
    EXPECT_EQ(desk.panels.size(), 1u);
    EXPECT_TRUE(shown());
}

TEST_F(DesktopPipTest, WaitlistedOrAnUnknownStageMeansNoMascotAndNoEffects)
{
    launch();
    // Waitlisted polls hide the mascot even for a showing stage, and play no effect for the
    // pet-to-vampire change.
    poll("pet", true);
    poll("vampire", true);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(pip->effects().playing());
    // An unknown stage name never opens any panel at all.
    poll("moonwalk");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(desk.panels.empty());
}

TEST_F(DesktopPipTest, ByeFadesTheMascotAwayUntilFiveInTheMorning)
{
    // The bye at 23:00 on the 15th holds through 04:30 on the 16th, because both times fall in the
    // 15th's mascot day, and ends at 05:00.
    executor->setWall(elevenPmDec15);
    launch();
    poll("sleepy");
    talk();
    press("Bye, Nocturo");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(last().faded);
    // The mascot fades out over 0.35 seconds rather than vanishing.
    EXPECT_EQ(last().fadeSeconds, 0.35);

    executor->setWall(half4Dec16);
    poll("sleepy");
    EXPECT_FALSE(shown()) << "past midnight it is still the same mascot day";
    executor->setWall(fiveAmDec16);
    poll("sleepy");
    EXPECT_TRUE(shown());
}

TEST_F(DesktopPipTest, ByeBeforeFiveCountsToThePreviousDay)
{
    // A bye at 04:30 on the 16th is dated the 15th, so ten seconds past 05:00 the mascot is back.
    executor->setWall(half4Dec16);
    launch();
    poll("vampire");
    talk();
    press("Bye, Nocturo");
    poll("vampire");
    EXPECT_FALSE(shown());
    executor->setWall(fiveAmDec16 + 10);
    poll("vampire");
    EXPECT_TRUE(shown());
}

TEST_F(DesktopPipTest, ANewStageEndsTheDismissalForGood)
{
    launch();
    poll("sleepy");
    talk();
    press("Bye, Nocturo");
    // A new stage lifts the dismissal; going back to sleepy on the same day must not restore it,
    // so the same panel stays shown.
    poll("vampire");
    const auto* back = shown();
    EXPECT_TRUE(back);
    poll("sleepy");
    EXPECT_EQ(shown(), back);
}

TEST_F(DesktopPipTest, AMascotStillFadingOutDrawsSafelyWhenANewOneShows)
{
    launch();
    poll("sleepy");
    talk();
    press("Bye, Nocturo");
    // The fading panel's body is kept before the next poll opens a new panel.
    const auto fading = desk.panels.back()->body;
    poll("vampire");
    ASSERT_TRUE(shown());
    // The fading window keeps drawing until its fade ends, with its own view state.
    ui::Inspection old([fading] { return fading(); });
    // The old body must still resolve its mascot label after a newer panel has taken over.
    EXPECT_TRUE(old.getLabel(PeekingPip::accessibilityText).control);
}

TEST_F(DesktopPipTest, UnderReduceMotionByeHidesAtOnce)
{
    // With reduce motion, bye closes the panel with no fade at all.
    desk.reduce = true;
    launch();
    poll("sleepy");
    talk();
    press("Bye, Nocturo");
    EXPECT_FALSE(last().open);
    EXPECT_FALSE(last().faded);
}

TEST_F(DesktopPipTest, ANapHidesAtOnceHoldsEffectsBackAndEndsAfterAnHour)
{
    launch();
    poll("pet");
    poll("sleepy");
    // Ten seconds lets the dusk effect from pet to sleepy finish before the nap starts.
    executor->advance(10); // the dusk effect runs to its end
    chooseFromContextMenu("Nap for an hour");
    EXPECT_FALSE(shown());
    EXPECT_FALSE(last().faded);
    EXPECT_TRUE(pip->napping());

    // A stage change during a nap neither shows the mascot nor plays its effect; the effect waits
    // as pending.
    poll("vampire");
    EXPECT_FALSE(shown());
    EXPECT_FALSE(pip->effects().playing());
    EXPECT_TRUE(pip->effects().pending());

    // Previews bypass the nap.
    center.post(ScreenEffects::previewRequest, "sunrise");
    executor->runUntilIdle();
    ASSERT_TRUE(pip->effects().playing()) << "a preview plays during a nap";
    EXPECT_EQ(pip->effects().playing()->effect(), ScreenEffect::sunrise);
    // Ends the preview so the pending effect can play when the nap ends.
    pip->effects().playing()->finish(false);

    // Still napping a moment before the hour is up.
    executor->advance(3590);
    EXPECT_TRUE(pip->napping());
    EXPECT_FALSE(shown());
    executor->advance(10);
    EXPECT_FALSE(pip->napping());
    EXPECT_TRUE(shown());
    ASSERT_TRUE(pip->effects().playing());
    EXPECT_EQ(pip->effects().playing()->effect(), ScreenEffect::vampire);
}

TEST_F(DesktopPipTest, HideTurnsTheSwitchOffAndTheSwitchBringsItBack)
{
    launch();
    poll("vampire");
    // Hide turns the stored switch off and closes the panel without fading.
    chooseFromContextMenu("Hide Nocturo from the desktop");
    executor->runUntilIdle();
    EXPECT_FALSE(defaults.boolean(DesktopPip::enabledKey));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(last().faded);

    // The controller follows the stored switch, so turning it on shows the mascot again without a
    // poll.
    defaults.setBoolean(DesktopPip::enabledKey, true);
    executor->runUntilIdle();
    EXPECT_TRUE(shown());
}

TEST_F(DesktopPipTest, TalkingOpensTheBubblesAndAClickElsewhereClosesThem)
{
    launch();
    poll("sleepy");
    talk();
    EXPECT_TRUE(pip->model().talking.get());
    // Talking installs exactly one click monitor; closing the bubbles must remove it.
    EXPECT_EQ(desk.liveMonitors(), 1);
    EXPECT_TRUE(view().contains("*yawn* 1h 35m today. Good moment to land it and commit."));

    desk.click();
    EXPECT_FALSE(pip->model().talking.get());
    EXPECT_EQ(desk.liveMonitors(), 0);

    talk();
    press("Close Nocturo's bubbles");
    EXPECT_FALSE(pip->model().talking.get());

    // Escape, wherever the keyboard is, closes them too; the key is watched only while they are open.
    talk();
    // The Escape watcher exists only while the bubbles are open.
    EXPECT_EQ(desk.liveEscapes(), 1);
    desk.pressEscape();
    EXPECT_FALSE(pip->model().talking.get());
    EXPECT_EQ(desk.liveEscapes(), 0);

    // In the panel itself (a reader moved there), Escape closes them as well, and only while they are open.
    talk();
    // The exit command is read from the root of a fresh inspection each time, so it reflects
    // whether the bubbles are open now.
    const auto stack = [this] { return view().tree().node().onExitCommand; };
    ASSERT_TRUE(stack());
    stack()();
    EXPECT_FALSE(pip->model().talking.get());
    EXPECT_FALSE(stack());
}

// Where the desktop refuses the click monitor, a click elsewhere goes unheard and the bubbles stay
// open; the mascot, the empty panel area, the actions and every hide still close them.
TEST_F(DesktopPipTest, WithoutAClickMonitorTheBubblesStayOpenUntilTheMascotOrAnActionClosesThem)
{
    const struct {
        const char* how;
        std::function<void()> close;
    } ways[] = {
        { "the mascot", [this] { talk(); } },
        { "the empty panel area", [this] { press("Close Nocturo's bubbles"); } },
        { "share", [this] { press("Share my day"); } },
        { "the dashboard", [this] { press("Open my dashboard"); } },
        { "the Hide action", [this] { chooseFromContextMenu("Hide Nocturo from the desktop"); } },
        { "a hide", [this] { poll("pet"); } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Switched back on every pass, because the Hide way turns it off for the next one.
        defaults.setBoolean(DesktopPip::enabledKey, true);
        launch();
        // Set after launch and before talking, so the click monitor is refused when the bubbles
        // open.
        desk.refuseMonitors = true;
        poll("sleepy");
        talk();
        ASSERT_TRUE(pip->model().talking.get());
        desk.click();
        executor->runUntilIdle();
        EXPECT_TRUE(pip->model().talking.get()) << "a click elsewhere closed them";
        way.close();
        executor->runUntilIdle();
        EXPECT_FALSE(pip->model().talking.get());
        // Dropped so the next pass launches a fresh controller with closed bubbles.
        pip.reset();
    }
}

TEST_F(DesktopPipTest, NapOrByeFromTheBubblesRemovesTheClickMonitor)
{
    launch();
    poll("sleepy");
    talk();
    ASSERT_EQ(desk.liveMonitors(), 1);
    // Nap chosen from the bubbles closes them and removes the click monitor.
    press("Nap for an hour");
    EXPECT_FALSE(pip->model().talking.get());
    EXPECT_EQ(desk.liveMonitors(), 0);

    // The nap lasts exactly 3600 s, after which the mascot is shown again.
    executor->advance(3600);
    ASSERT_TRUE(shown());
    talk();
    ASSERT_EQ(desk.liveMonitors(), 1);
    press("Bye, Nocturo");
    EXPECT_FALSE(pip->model().talking.get());
    EXPECT_EQ(desk.liveMonitors(), 0);
}

TEST_F(DesktopPipTest, TheStillBreathesOnlyWithoutReduceMotion)
{
    // Held for the whole test so the mascot draws its still rather than a movie.
    const test::StillsOnly stills;
    for (bool reduce : { false, true }) {
        SCOPED_TRACE(reduce);
        desk.reduce = reduce;
        launch();
        poll("sleepy");
        ui::Inspection mascot = view();
        // Appearing starts the breath; disappearing stops it before the next pass.
        mascot.appear();
        const auto still = mascot.findKind(ui::Kind::movie);
        ASSERT_TRUE(still);
        // The still breathes 6 deep on a 2.6-second ease-in-out, and only when reduce motion is
        // off.
        EXPECT_EQ(still->node().breathDepth, 6);
        EXPECT_EQ(still->node().breath, ui::Animation::easeInOut(2.6));
        EXPECT_EQ(still->node().playing, !reduce);
        for (const auto& modifier : still->node().modifiers) {
            if (const auto* offset = std::get_if<ui::mod::Offset>(&modifier)) {
                // The offset is the still's rise for sleepy, with neither movie nor the third
                // flag.
                EXPECT_EQ(offset->y, PeekingPip::rise(Stage::sleepy, false, false)) << "rests at its rise";
            }
        }
        mascot.disappear();
    }
}

TEST_F(DesktopPipTest, ClicksFallThroughEverywhereButTheMascotUnlessTheBubblesAreOpen)
{
    launch();
    poll("vampire");
    // The panel runs from 960, 330 to 1440, 900 on the default screen.
    const auto panel = shown()->place; // 960, 330 .. 1440, 900
    // Puts the pointer x to the right of the panel's left edge and yUp above its bottom, then runs
    // one pointer poll.
    const auto tick = [&](double x, double yUp) {
        desk.mouse = { panel.x + x, panel.maxY() - yUp };
        executor->advance(DesktopPip::pointerInterval);
    };
    // 100 is left of the mascot's x range, which starts at 110, so clicks still fall through.
    tick(100, 100);
    EXPECT_TRUE(shown()->ignores);
    EXPECT_FALSE(pip->model().hovering.get());
    tick(200, 100);
    EXPECT_FALSE(shown()->ignores);
    EXPECT_TRUE(pip->model().hovering.get());
    const int writes = shown()->mouseWrites;
    // A move that stays over the mascot must not rewrite the panel's mouse setting.
    tick(201, 101);
    EXPECT_EQ(shown()->mouseWrites, writes) << "written only on change";

    talk();
    // Talking widens the clickable area to the whole 480 by 570 panel.
    EXPECT_EQ(shown()->mouseArea, (platform::Rect { 0, 0, 480, 570 }))
        << "where the pointer cannot be followed, the bubbles' panel takes every click on it";
    tick(20, 500);
    EXPECT_FALSE(shown()->ignores) << "the whole panel takes clicks while talking";
    EXPECT_FALSE(pip->model().hovering.get());
    // Five points left of the panel is outside it, so clicks fall through again even while
    // talking.
    tick(-5, 500);
    EXPECT_TRUE(shown()->ignores);
    desk.click();
    EXPECT_FALSE(pip->model().talking.get());
    // Closing the bubbles puts the mouse area back to the mascot's rectangle.
    EXPECT_EQ(shown()->mouseArea, DesktopPip::mascotArea());
}

TEST_F(DesktopPipTest, AStillPointerIsNotAskedAfterWhereTheDesktopTellsOfItsMoves)
{
    // With move reports, the controller polls the pointer only while it moves.
    desk.tellsMoves = true;
    launch();
    poll("vampire");
    const auto panel = shown()->place;
    const auto at = [&](double x, double yUp) { return platform::Point { panel.x + x, panel.maxY() - yUp }; };
    desk.mouse = at(100, 100);
    // Three intervals let the pointer reading settle before the count is taken.
    executor->advance(3 * DesktopPip::pointerInterval);
    const int reads = desk.pointerReads;
    executor->advance(60);
    EXPECT_EQ(desk.pointerReads, reads) << "a still pointer costs nothing";
    EXPECT_EQ(desk.moveWatchers(), 1);

    // Moving, it is followed at the same pace as ever.
    for (int step = 0; step < 5; ++step) {
        // Steps x from 150 to 230, inside the mascot's range, one pointer interval apart.
        desk.movePointer(at(150 + 20 * step, 100));
        executor->advance(DesktopPip::pointerInterval);
    }
    EXPECT_TRUE(pip->model().hovering.get());
    EXPECT_FALSE(shown()->ignores);
    EXPECT_GE(desk.pointerReads, reads + 5);
    // 500 up and 50 across lies off the mascot, so hovering ends.
    desk.movePointer(at(50, 500));
    executor->advance(DesktopPip::pointerInterval);
    EXPECT_FALSE(pip->model().hovering.get());
    EXPECT_TRUE(shown()->ignores);
    executor->advance(2 * DesktopPip::pointerInterval);
    EXPECT_EQ(desk.moveWatchers(), 1) << "once still again, it waits for the next move";

    // Opening the bubbles changes what the still pointer is over: it is looked at again.
    talk();
    executor->advance(DesktopPip::pointerInterval);
    EXPECT_FALSE(shown()->ignores) << "the whole panel takes clicks while talking";
}

TEST_F(DesktopPipTest, ShareDashboardAndQuit)
{
    launch();
    // With no day, the bubbles offer no share and ask the user to sign in.
    poll(std::nullopt);
    talk();
    EXPECT_FALSE(view().contains("Share my day"));
    EXPECT_TRUE(view().contains("zzz\u2026 Sign in from the moon in your tray so I can see your day."));

    poll("vampire");
    AccessStanding access;
    access.member = true;
    // A share link on the account's web endpoint is passed on with the share.
    access.shareUrl = feed->account().settings().webEndpoint + "/r/abcd2345";
    feed->invites().access = access;
    executor->runUntilIdle();
    press("Share my day");
    EXPECT_FALSE(pip->model().talking.get());
    ASSERT_EQ(shares.calls.size(), 1u);
    // Sharing passes the day's 95 minutes, the stage and the link, then closes the bubbles.
    EXPECT_EQ(shares.calls[0], std::make_tuple(95.0, Stage::vampire, std::optional(access.shareUrl)));

    // A link on another host is not passed on: the share gets nullopt.
    access.shareUrl = "https://elsewhere.example/r/abcd2345";
    feed->invites().access = access;
    talk();
    press("Share my day");
    EXPECT_EQ(std::get<2>(shares.calls.at(1)), std::nullopt);

    talk();
    press("Open my dashboard");
    // The dashboard opens at the account's web endpoint plus "/dashboard".
    EXPECT_EQ(workspace.opened, std::vector { feed->account().settings().webEndpoint + "/dashboard" });
    EXPECT_FALSE(pip->model().talking.get());

    talk();
    press("Quit Nocturo");
    EXPECT_EQ(quits, 1);
}

TEST_F(DesktopPipTest, PreviewRequestsPlayAnyEffectAtOnceAndIgnoreOtherObjects)
{
    // Effects are switched off and sunrise is marked as already played today, yet an exact preview
    // must still play.
    defaults.setBoolean(ScreenEffects::enabledKey, false);
    defaults.setString(ScreenEffects::playedKey, "2026-12-15|sunrise");
    launch();
    // A capitalized name and a request with no object are both ignored.
    center.post(ScreenEffects::previewRequest, "Sunrise");
    center.post(ScreenEffects::previewRequest);
    executor->runUntilIdle();
    EXPECT_FALSE(pip->effects().playing());
    center.post(ScreenEffects::previewRequest, "sunrise");
    executor->runUntilIdle();
    ASSERT_TRUE(pip->effects().playing());
    EXPECT_EQ(pip->effects().playing()->effect(), ScreenEffect::sunrise);
    EXPECT_EQ(pip->effects().playing()->model().message, "Fangs back in. A little more human.");
}

TEST_F(DesktopPipTest, DuskSitsBelowTheMascotOnScreen)
{
    launch();
    poll("vampire");
    center.post(ScreenEffects::previewRequest, "dusk");
    executor->runUntilIdle();
    ASSERT_TRUE(pip->effects().playing());
    // The dusk panel is ordered below the first panel, the mascot's.
    EXPECT_EQ(last().below, desk.panels.front().get());
}

TEST_F(DesktopPipTest, CallbacksDoNothingOnceTheControllerIsGone)
{
    launch();
    poll("sleepy");
    // The body and a built view are kept so they outlive the controller.
    const auto body = desk.panels.back()->body;
    const auto actions = ui::Inspection(body());
    pip.reset();
    // Destroying the controller closes its panel.
    EXPECT_FALSE(desk.panels.back()->open);
    // A timer, a preview, the switch and a finished poll after destruction must open no new panel.
    executor->advance(1);
    center.post(ScreenEffects::previewRequest, "dusk");
    defaults.setBoolean(DesktopPip::enabledKey, true);
    feed->checked = true;
    executor->runUntilIdle();
    EXPECT_EQ(desk.panels.size(), 1u);
}

// --- The view ---------------------------------------------------------------------------------------

TEST_F(DesktopPipTest, TheBubbleSpeaksOfTheDayOrOfWhyThereIsNone)
{
    launch();
    struct Row {
        std::optional<std::string> stage;
        Feed::Source source;
        std::string text;
    };
    // The text depends on the stage and, without a day, on whether the feed is synced or local.
    const std::vector<Row> rows {
        { "vampire", Feed::Source::synced,
            "1h 35m with AI today. My fangs are out. Log off and I'll shrink them back." },
        { "sleepy", Feed::Source::local, "*yawn* 1h 35m today. Good moment to land it and commit." },
        { std::nullopt, Feed::Source::synced,
            "zzz\u2026 I can't reach your Nocturo account right now. I'll keep trying." },
        { std::nullopt, Feed::Source::local,
            "zzz\u2026 Sign in from the moon in your tray so I can see your day." },
    };
    for (const auto& row : rows) {
        feed->source = row.source;
        poll(row.stage);
        PeekingPip::State state;
        // A new view per row, built over the same feed and model; its message reads the feed as it
        // is now.
        const PeekingPip view { *feed, pip->model(), {}, state, false };
        EXPECT_EQ(view.message(), row.text);
    }
    Activity day;
    day.minutes = 30;
    day.stage = "pet";
    // Set directly, without a poll, since only the view's message is read.
    feed->activity = day;
    PeekingPip::State state;
    EXPECT_EQ((PeekingPip { *feed, pip->model(), {}, state, false }).message(),
        "Hi! 30m with AI today. You're doing great. Keep it human.");
}

TEST_F(DesktopPipTest, TheMenuNeverOffersShareOrByeAndTheBubblesNeverOfferHide)
{
    launch();
    poll("vampire");
    talk();
    const auto mascot = view().getLabel(PeekingPip::accessibilityText);
    std::vector<std::string> titles;
    for (const auto& item : mascot.node().contextMenu) {
        titles.push_back(item.title);
    }
    // The menu's exact order, including an item with an empty title before Quit; Share and Bye are
    // absent.
    EXPECT_EQ(titles,
        (std::vector<std::string> { "Close Nocturo's bubbles", "Open my dashboard", "Nap for an hour",
            "Hide Nocturo from the desktop", "", "Quit Nocturo" }));
    const auto texts = view().texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Share my day"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Bye, Nocturo"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Hide Nocturo from the desktop"), texts.end());
    // The tooltip says how long a bye lasts.
    EXPECT_EQ(view().get("Bye, Nocturo").control->node().tooltip,
        "Nocturo goes away until it has something new to say.");
}

// A reader hears what the keys do with the mascot, not only the mouse, and what pressing it does now.
TEST_F(DesktopPipTest, TheMascotTellsWhatTheKeysDoWithIt)
{
    launch();
    poll("sleepy");
    // The hint is read again each time, because it changes with whether the bubbles are open.
    const auto hint
        = [this] { return view().getLabel(PeekingPip::accessibilityText).node().accessibilityHint; };
    EXPECT_EQ(
        hint(), "Press Space or click to talk. Press the Menu key or right-click for more, including Quit.");
    talk();
    EXPECT_EQ(hint(),
        "Press Space or click to close the bubbles. Press the Menu key or right-click for more, including "
        "Quit.");
}

// The mascot's picture: its kind, file, whether it plays, and its offset downwards.
struct Art {
    ui::Kind kind;
    std::string file;
    bool playing;
    // The y of the last Offset modifier, or 0 when there is none.
    double rise;
};

// A null panel gives empty art; otherwise the first movie or image element is taken, with its path
// cut to the file name.
Art artOf(const ui::ScreenPanel* panel)
{
    if (!panel) {
        return { ui::Kind::empty, "", false, 0 };
    }
    const ui::Inspection view(static_cast<const test::FakeScreenDesktop::Panel*>(panel)->body);
    for (const auto& e : view.elements()) {
        if (e.node().kind == ui::Kind::movie || e.node().kind == ui::Kind::image) {
            double rise = 0;
            for (const auto& m : e.node().modifiers) {
                if (const auto* offset = std::get_if<ui::mod::Offset>(&m)) {
                    rise = offset->y;
                }
            }
            return { e.node().kind, std::filesystem::path(e.node().text).filename().string(),
                e.node().playing, rise };
        }
    }
    return { ui::Kind::empty, "", false, 0 };
}

TEST_F(DesktopPipTest, EachStageLoopsItsOwnMovieAndTheStillStandsInForAMissingOne)
{
    launch();
    poll("sleepy");
    const auto* panel = shown();
    Art art = artOf(shown());
    EXPECT_EQ(art.kind, ui::Kind::movie);
    EXPECT_EQ(art.file, "pip-sleepy.webp");
    EXPECT_TRUE(art.playing);
    EXPECT_EQ(art.rise, 0);

    poll("vampire");
    // A stage change swaps the movie inside the same panel rather than opening another.
    EXPECT_EQ(shown(), panel) << "the same panel switches its movie";
    art = artOf(shown());
    EXPECT_EQ(art.file, "pip-vampire.webp");
    EXPECT_EQ(art.rise, -47);

    // Only the stills: each stage shows its own, at the still's offset.
    std::optional<test::StillsOnly> stills(std::in_place);
    art = artOf(shown());
    // The comma runs the poll first, so the art is read for sleepy.
    const Art sleepyStill = (poll("sleepy"), artOf(shown()));
    stills.reset();
    // Even a still is drawn as a movie kind, looping its breath.
    EXPECT_EQ(art.kind, ui::Kind::movie) << "the still, drawn as its breath's loop";
    EXPECT_EQ(art.file, "pip-vampire.svg");
    EXPECT_EQ(art.rise, 9);
    EXPECT_EQ(sleepyStill.file, "pip-sleepy.svg");
    EXPECT_EQ(sleepyStill.rise, 60);
}

TEST_F(DesktopPipTest, UnderReduceMotionTheMovieStandsStill)
{
    // Under reduce motion the movie stays a movie element but does not play.
    desk.reduce = true;
    launch();
    poll("vampire");
    const Art art = artOf(shown());
    EXPECT_EQ(art.kind, ui::Kind::movie);
    EXPECT_FALSE(art.playing);
}

TEST(PeekingPipArt, RiseByStageAndPicture)
{
    struct Row {
        Stage stage;
        bool movie;
        double rise;
    };
    // Pet rises 30 whether or not it is a movie; the others differ by picture.
    const std::vector<Row> rows {
        { Stage::vampire, true, -47 },
        { Stage::vampire, false, 9 },
        { Stage::sleepy, true, 0 },
        { Stage::sleepy, false, 60 },
        { Stage::pet, true, 30 },
        { Stage::pet, false, 30 },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PeekingPip::rise(row.stage, row.movie, false), row.rise) << stageName(row.stage);
        // The third argument lowers every rise by 21 for each stage and picture.
        EXPECT_EQ(PeekingPip::rise(row.stage, row.movie, true), row.rise - 21) << stageName(row.stage);
    }
}

} // namespace
} // namespace nocturo
