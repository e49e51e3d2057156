/*
 * Tests the screen-effect rules and their scheduler. The pure checks cover which stage change
 * picks which effect, exact effect names, the per-day played record and full-screen detection. The
 * scheduler tests build a ScreenEffects over a manual executor, in-memory defaults and a fake
 * desktop that serves all three desktop roles. Its context closures read the fixture's `snoozed`
 * and `pipWindow` on each call, so tests flip them between calls. Time moves only when the
 * executor is advanced, so the 5 s retries and the 12-hour expiry can be traced step by step.
 */
#include "desktop/ScreenEffects.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/NotificationCenter.h"
#include "base/LocalCalendar.h"
#include "desktop/FakeScreenDesktop.h"
#include "platform/MemoryDefaults.h"
#include "support/TimeZoneScope.h"
#include "ui/Stage.h"

namespace nocturo {
namespace {

using Window = platform::SystemState::Window;

// 2026-12-15 12:00 in São Paulo (UTC-3), where the tests run.
constexpr double noonDec15 = 1797346800;

// --- Pure decisions ---------------------------------------------------------------------------------

TEST(ScreenEffectRules, StageChangesMapToEffects)
{
    // `from` is empty for a first observation, which has no earlier stage; an empty `effect` means
    // the change plays nothing.
    struct Row {
        std::optional<std::string> from;
        std::string to;
        std::optional<ScreenEffect> effect;
    };
    // Dusk comes only from pet to sleepy, and sunrise only from sleepy or vampire to pet. Vampire
    // comes from any other stage, even an unknown or miscased name. A repeated stage plays
    // nothing.
    const std::vector<Row> rows {
        { std::nullopt, "vampire", std::nullopt },
        { "sleepy", "sleepy", std::nullopt },
        { "pet", "sleepy", ScreenEffect::dusk },
        { "pet", "vampire", ScreenEffect::vampire },
        { "sleepy", "vampire", ScreenEffect::vampire },
        { "whatever", "vampire", ScreenEffect::vampire },
        { "sleepy", "pet", ScreenEffect::sunrise },
        { "vampire", "pet", ScreenEffect::sunrise },
        { "vampire", "sleepy", std::nullopt },
        { "whatever", "pet", std::nullopt },
        { "Pet", "sleepy", std::nullopt },
    };
    for (const auto& row : rows) {
        // A missing name stays empty rather than being parsed, so a first observation is told
        // apart from any real stage.
        const std::optional<Stage> from = row.from ? std::optional(parseStage(*row.from)) : std::nullopt;
        EXPECT_EQ(screenEffectForChange(from, parseStage(row.to)), row.effect)
            << row.from.value_or("(none)") << " -> " << row.to;
    }
}

TEST(ScreenEffectRules, OnlyTheExactIdentifiersNameAnEffect)
{
    EXPECT_EQ(screenEffect("dusk"), ScreenEffect::dusk);
    EXPECT_EQ(screenEffect("sunrise"), ScreenEffect::sunrise);
    // Matching is exact: a different case or a leading space names no effect.
    EXPECT_EQ(screenEffect("Dusk"), std::nullopt);
    EXPECT_EQ(screenEffect(" dusk"), std::nullopt);
    EXPECT_EQ(screenEffect(""), std::nullopt);
}

TEST(ScreenEffectRecord, ReadsOnlyTodaysWellFormedRecord)
{
    struct Row {
        std::optional<std::string> record;
        ScreenEffect effect;
        bool played;
    };
    // A record is a day, a bar, then comma-separated names. A missing or other day, or a missing
    // bar, holds nothing. Empty names between commas are skipped. A stray bar before the day is
    // tolerated. Names match whole, so "dusky" does not hold dusk.
    const std::vector<Row> rows {
        { std::nullopt, ScreenEffect::dusk, false },
        { "", ScreenEffect::dusk, false },
        { "|dusk", ScreenEffect::dusk, false },
        { "2026-12-15", ScreenEffect::dusk, false },
        { "2026-12-14|dusk", ScreenEffect::dusk, false },
        { "2026-12-15|dusk", ScreenEffect::dusk, true },
        { "2026-12-15|vampire,dusk", ScreenEffect::dusk, true },
        { "2026-12-15|vampire,dusk", ScreenEffect::vampire, true },
        { "2026-12-15|vampire,dusk", ScreenEffect::sunrise, false },
        { "2026-12-15|,,dusk,", ScreenEffect::dusk, true },
        { "|2026-12-15|dusk", ScreenEffect::dusk, true },
        { "2026-12-15|dusky", ScreenEffect::dusk, false },
    };
    for (const auto& row : rows) {
        // Today is passed in, so these rows test the parsing without a clock.
        EXPECT_EQ(ScreenEffects::recordHolds(row.record, "2026-12-15", row.effect), row.played)
            << row.record.value_or("(none)") << " " << rawValue(row.effect);
    }
}

TEST(ScreenEffectRecord, AddingKeepsTodaysNamesSortedAndDropsOtherDays)
{
    struct Row {
        std::optional<std::string> record;
        ScreenEffect effect;
        std::string written;
    };
    // Today's names are kept, including unknown ones, without duplicates, and sorted: vampire,dusk
    // plus sunrise is written as dusk,sunrise,vampire. A record from another day, or one that
    // cannot be read, is replaced by today's single name.
    const std::vector<Row> rows {
        { std::nullopt, ScreenEffect::dusk, "2026-12-15|dusk" },
        { "2026-12-14|dusk", ScreenEffect::sunrise, "2026-12-15|sunrise" },
        { "2026-12-15|vampire,dusk", ScreenEffect::sunrise, "2026-12-15|dusk,sunrise,vampire" },
        { "2026-12-15|dusk", ScreenEffect::dusk, "2026-12-15|dusk" },
        // Unknown names of today stay.
        { "2026-12-15|zebra,aurora", ScreenEffect::dusk, "2026-12-15|aurora,dusk,zebra" },
        { "garbage", ScreenEffect::vampire, "2026-12-15|vampire" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ScreenEffects::recordAdding(row.record, "2026-12-15", row.effect), row.written)
            << row.record.value_or("(none)");
    }
}

TEST(ScreenEffectRules, FullScreenMeansAnOrdinaryWindowOfTheFrontApplicationTheSizeOfTheFirstScreen)
{
    // Only the first screen, 1440 by 900, counts as the size to fill.
    const std::vector<platform::Rect> screens { { 0, 0, 1440, 900 }, { 1440, 0, 2560, 1440 } };
    const auto window
        = [](std::optional<std::int32_t> owner, std::optional<std::int64_t> layer, double w, double h) {
              return Window { owner, layer, platform::Rect { 0, 0, w, h } };
          };
    struct Row {
        std::vector<Window> windows;
        bool full;
    };
    // Half a point short or 0.9 over still fills the screen, while a full point short does not.
    // The owner must be the front app (42) and the layer 0. The second screen's size, or a missing
    // owner, layer or bounds, fails. The last row shows that any matching window in the list is
    // enough.
    const std::vector<Row> rows {
        { { window(42, 0, 1439.5, 900) }, true },
        { { window(42, 0, 1440, 900.9) }, true },
        { { window(42, 0, 1439, 900) }, false },
        { { window(7, 0, 1440, 900) }, false },
        { { window(42, 3, 1440, 900) }, false },
        { { window(42, 0, 2560, 1440) }, false },
        { { window(std::nullopt, 0, 1440, 900) }, false },
        { { window(42, std::nullopt, 1440, 900) }, false },
        { { Window { 42, 0, std::nullopt } }, false },
        { { window(7, 0, 1440, 900), window(42, 0, 800, 600), window(42, 0, 1440, 900) }, true },
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ScreenEffects::fullScreenAppShowing(screens, 42, rows[i].windows), rows[i].full)
            << "row " << i;
    }
    // With no screens, no front app or no window list, nothing counts as full screen.
    EXPECT_FALSE(ScreenEffects::fullScreenAppShowing({}, 42, rows[0].windows));
    EXPECT_FALSE(ScreenEffects::fullScreenAppShowing(screens, std::nullopt, rows[0].windows));
    EXPECT_FALSE(ScreenEffects::fullScreenAppShowing(screens, 42, std::nullopt));
}

// --- The scheduler ----------------------------------------------------------------------------------

class ScreenEffectsTest : public ::testing::Test {
protected:
    // The scheduler was given the executor by reference, so it is destroyed first, while that
    // executor still exists.
    ~ScreenEffectsTest() override
    {
        effects.reset();
        executor.reset();
    }

    // The executor's wall clock starts at the test's noon and moves only through advance and
    // setWall.
    std::unique_ptr<async::ManualExecutor> executor = std::make_unique<async::ManualExecutor>(noonDec15);
    async::ExecutorScope scope { *executor };
    async::NotificationCenter center { executor.get() };
    platform::MemoryDefaults defaults { &center };
    test::FakeScreenDesktop desk;
    // Read by the context closures at each attempt: `snoozed` acts as the nap gate and `pipWindow`
    // is the mascot panel that dusk is placed below.
    bool snoozed = false;
    std::shared_ptr<ui::ScreenPanel> pipWindow;
    std::unique_ptr<ScreenEffects> effects
        = std::make_unique<ScreenEffects>(ScreenEffects::Services { *executor, defaults, desk, desk, desk },
            ScreenEffects::Context {
                [](ScreenEffect effect) { return "caption " + std::string(rawValue(effect)); },
                [this] { return snoozed; },
                [this] { return pipWindow; },
            });

    // Feeds stages in turn; after each, an effect that started is noted and run to its end.
    std::vector<ScreenEffect> feed(const std::vector<std::optional<std::string>>& stages)
    {
        // After each change, a playing effect is noted. One held back by a gate stays pending and
        // is not noted.
        std::vector<ScreenEffect> played;
        for (const auto& stage : stages) {
            effects->observe(stage ? std::optional(parseStage(*stage)) : std::nullopt);
            if (const auto* playing = effects->playing()) {
                played.push_back(playing->effect());
                // Ten seconds let the effect end, so the next change can start at once instead of
                // waiting behind it.
                executor->advance(10);
            }
        }
        return played;
    }

    // Empty when nothing has been written under the played key.
    std::optional<std::string> record() const { return defaults.string(ScreenEffects::playedKey); }
};

TEST_F(ScreenEffectsTest, StageSequencesPlayTheirEffects)
{
    using E = ScreenEffect;
    struct Row {
        std::vector<std::optional<std::string>> stages;
        std::vector<E> played;
    };
    // A first stage alone plays nothing. An empty stage between pet and sleepy does not break the
    // pair. In the last row, the second dusk and sunrise are skipped because both were already
    // recorded that day.
    const std::vector<Row> rows {
        { { "vampire" }, {} },
        { { "vampire", "pet" }, { E::sunrise } },
        { { "pet", std::nullopt, "sleepy" }, { E::dusk } },
        { { "sleepy", "vampire", "sleepy" }, { E::vampire } },
        { { "pet", "vampire" }, { E::vampire } },
        { { "pet", "sleepy", "pet", "sleepy", "vampire", "pet" }, { E::dusk, E::sunrise, E::vampire } },
    };
    for (const auto& row : rows) {
        defaults.remove(ScreenEffects::playedKey);
        // A fresh scheduler with a cleared record and an empty context, so no row inherits a last
        // stage or a played effect.
        effects = std::make_unique<ScreenEffects>(
            ScreenEffects::Services { *executor, defaults, desk, desk, desk }, ScreenEffects::Context {});
        EXPECT_EQ(feed(row.stages), row.played) << "rows of " << row.stages.size();
    }
}

// The record's day turns at local midnight (not at the mascot's 05:00) west and east of UTC.
TEST_F(ScreenEffectsTest, TheRecordsDayTurnsAtLocalMidnightInEveryZone)
{
    using test::utcTime;
    // Each pair brackets local midnight in a zone west or east of UTC, one across a summer-time
    // change. The 05:00 row shows the day does not wait for 05:00.
    const test::ZonedDay rows[] = {
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 2, 59, 59), "2026-12-15" }, // 23:59:59
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 3), "2026-12-16" }, // 00:00
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 8), "2026-12-16" }, // 05:00
        { "Europe/Berlin", utcTime(2026, 12, 15, 22, 59, 59), "2026-12-15" },
        { "Europe/Berlin", utcTime(2026, 12, 15, 23), "2026-12-16" },
        { "Europe/Berlin", utcTime(2026, 3, 29, 21, 59, 59), "2026-03-29" }, // summer time
        { "Europe/Berlin", utcTime(2026, 3, 29, 22), "2026-03-30" },
    };
    for (const test::ZonedDay& row : rows) {
        const test::TimeZoneScope zone(row.zone);
        // setWall takes seconds since the epoch as a double.
        executor->setWall(std::chrono::duration<double>(row.time.time_since_epoch()).count());
        EXPECT_EQ(effects->today(), row.day)
            << row.zone << " " << base::formatLocal(row.time, "yyyy-MM-dd HH:mm:ss");
    }
}

TEST_F(ScreenEffectsTest, EachEffectPlaysOncePerLocalDayAndAgainAfterMidnight)
{
    // The second pet and sleepy play nothing that day, and the record lists its names sorted.
    EXPECT_EQ(feed({ "pet", "sleepy", "pet", "sleepy" }),
        (std::vector { ScreenEffect::dusk, ScreenEffect::sunrise }));
    EXPECT_EQ(record(), "2026-12-15|dusk,sunrise");

    // 00:00:01 on the 16th, local time.
    executor->setWall(noonDec15 + 12 * 3600 + 1);
    // Noon plus 12 hours and 1 second is just past local midnight. The first pet follows the
    // earlier sleepy, so sunrise plays before dusk: the last stage carries over into the new day,
    // and the record keeps only the new day.
    EXPECT_EQ(feed({ "pet", "sleepy" }), (std::vector { ScreenEffect::sunrise, ScreenEffect::dusk }));
    EXPECT_EQ(record(), "2026-12-16|dusk,sunrise");
}

TEST_F(ScreenEffectsTest, PlaysTheCaptionOnTheFirstScreenAboveEverythingButDuskBelowTheMascot)
{
    // The caption goes on the screen at the origin, 1920 by 1080, not the second one.
    desk.screens = { { 0, 0, 1920, 1080 }, { 1920, 0, 1440, 900 } };
    auto mascot = std::make_shared<test::FakeScreenDesktop::Panel>();
    pipWindow = mascot;
    // `play` starts an effect directly, without the stage rules.
    effects->play(ScreenEffect::dusk);
    ASSERT_EQ(desk.panels.size(), 1u);
    EXPECT_EQ(desk.panels[0]->place, (platform::Rect { 0, 0, 1920, 1080 }));
    EXPECT_EQ(desk.panels[0]->level, ui::ScreenPanels::Level::floating);
    EXPECT_TRUE(desk.panels[0]->ignores);
    EXPECT_EQ(desk.panels[0]->below, mascot.get());
    EXPECT_EQ(effects->playing()->model().message, "caption dusk");

    effects->play(ScreenEffect::vampire);
    ASSERT_EQ(desk.panels.size(), 2u);
    // Vampire opens above the dock and is not ordered below the mascot, even though a mascot panel
    // is set.
    EXPECT_EQ(desk.panels[1]->level, ui::ScreenPanels::Level::aboveDock);
    EXPECT_EQ(desk.panels[1]->below, nullptr);

    // A dusk without a mascot on screen simply opens in front.
    pipWindow.reset();
    effects->play(ScreenEffect::dusk);
    EXPECT_EQ(desk.panels[2]->below, nullptr);
}

TEST_F(ScreenEffectsTest, EveryGateHoldsTheEffectBackUntilItClears)
{
    // Each entry sets one gate on or off. Idle blocks at 30 s and not at 29.9 s. Full screen is
    // shown either by the window list or by the desktop's `fills` answer.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> gates {
        { "nap", [this](bool on) { snoozed = on; } },
        { "locked", [this](bool on) { desk.locked = on; } },
        { "idle", [this](bool on) { desk.idle = on ? 30 : 29.9; } },
        { "full screen",
            [this](bool on) {
                desk.front = 42;
                desk.list
                    = std::vector<Window> { { 42, 0, platform::Rect { 0, 0, on ? 1440.0 : 800.0, 900 } } };
            } },
        // The desktop's own answer wins over a window list that says the opposite.
        { "full screen as the desktop tells it",
            [this](bool on) {
                desk.fills = on;
                desk.front = 42;
                desk.list
                    = std::vector<Window> { { 42, 0, platform::Rect { 0, 0, on ? 800.0 : 1440.0, 900 } } };
            } },
    };
    Stage stage = Stage::pet;
    effects->observe(stage);
    for (const auto& [name, set] : gates) {
        set(true);
        // Alternating pet and vampire makes each round a new change, playing vampire or sunrise in
        // turn.
        stage = stage == Stage::pet ? Stage::vampire : Stage::pet;
        effects->observe(stage);
        EXPECT_FALSE(effects->playing()) << name;
        ASSERT_TRUE(effects->pending()) << name;
        EXPECT_TRUE(effects->retrying()) << name;
        // The retry at 5 s finds the gate still on and waits again.
        executor->advance(5);
        EXPECT_FALSE(effects->playing()) << name;

        set(false);
        // Clearing a gate does not start the effect at once. The next retry, 5 s after the last
        // attempt (4.9 + 0.1), does.
        executor->advance(4.9);
        EXPECT_FALSE(effects->playing()) << name << ": retried before 5 s";
        executor->advance(0.1);
        EXPECT_TRUE(effects->playing()) << name;
        EXPECT_FALSE(effects->pending()) << name;
        EXPECT_FALSE(effects->retrying()) << name;
        executor->advance(10);
        // Clearing the record lets sunrise play again in a later round on the same day.
        defaults.remove(ScreenEffects::playedKey);
    }
}

TEST_F(ScreenEffectsTest, TheLockIsAskedAtEveryAttemptAndOnlyTheNewestAnswerDecides)
{
    // Lock questions are kept as callbacks in `lockQuestions`, and the test answers them by hand.
    desk.holdLockAnswers = true;
    effects->observe(Stage::pet);
    effects->observe(Stage::sleepy);
    ASSERT_EQ(desk.lockQuestions.size(), 1u);
    EXPECT_FALSE(effects->playing()) << "nothing plays before the desktop answers";
    // A locked answer keeps the effect waiting and schedules a retry.
    desk.lockQuestions[0](true);
    EXPECT_FALSE(effects->playing());
    EXPECT_TRUE(effects->retrying());

    executor->advance(5);
    // The retry asks again instead of reusing the earlier answer.
    ASSERT_EQ(desk.lockQuestions.size(), 2u) << "asked again, never read from an old answer";
    // A new change asks at once, which makes the second question stale before it is answered.
    effects->observe(Stage::vampire);
    ASSERT_EQ(desk.lockQuestions.size(), 3u);
    desk.lockQuestions[1](false);
    EXPECT_FALSE(effects->playing()) << "an answer overtaken by a newer question is dropped";
    desk.lockQuestions[2](false);
    ASSERT_TRUE(effects->playing());
    EXPECT_EQ(effects->playing()->effect(), ScreenEffect::vampire);
}

TEST_F(ScreenEffectsTest, APendingEffectWaitsBehindAPlayingOneAndStartsWhenItEnds)
{
    // The previewed dusk is playing. Pet is the first stage and plays nothing, and vampire then
    // waits behind dusk.
    effects->play(ScreenEffect::dusk);
    effects->observe(Stage::pet);
    effects->observe(Stage::vampire);
    ASSERT_TRUE(effects->pending());
    EXPECT_EQ(effects->playing()->effect(), ScreenEffect::dusk);

    // Once dusk ends, the waiting vampire starts at once, without a retry.
    effects->playing()->finish(false);
    ASSERT_TRUE(effects->playing());
    EXPECT_EQ(effects->playing()->effect(), ScreenEffect::vampire);
    EXPECT_FALSE(effects->retrying());
}

TEST_F(ScreenEffectsTest, APendingEffectExpiresAfterTwelveHoursUnrecorded)
{
    // An idle of 60 s keeps the gate closed throughout.
    desk.idle = 60;
    feed({ "pet", "sleepy" });
    // 43200 s is exactly 12 hours, and the effect still waits at that point.
    executor->advance(43200);
    EXPECT_TRUE(effects->pending()) << "exactly 12 hours still waits";
    // The next retry, past 12 hours, drops it.
    executor->advance(5);
    EXPECT_FALSE(effects->pending());
    EXPECT_FALSE(effects->retrying());
    // Clearing the gate afterwards plays nothing, and the expired dusk was never recorded.
    desk.idle = 0;
    executor->advance(60);
    EXPECT_FALSE(effects->playing());
    EXPECT_EQ(record(), std::nullopt);
}

TEST_F(ScreenEffectsTest, ANewerChangeReplacesAWaitingOneWhichStaysUnplayed)
{
    // With the lock on, dusk waits and is then replaced by vampire.
    desk.locked = true;
    feed({ "pet", "sleepy", "vampire" });
    ASSERT_TRUE(effects->pending());
    EXPECT_EQ(effects->pending()->effect, ScreenEffect::vampire);
    desk.locked = false;
    executor->advance(5);
    EXPECT_EQ(effects->playing()->effect(), ScreenEffect::vampire);
    executor->advance(10);
    EXPECT_EQ(record(), "2026-12-15|vampire");

    // Dusk was dropped unrecorded, so it can still play today.
    EXPECT_EQ(feed({ "pet", "sleepy" }), (std::vector { ScreenEffect::sunrise, ScreenEffect::dusk }));
}

TEST_F(ScreenEffectsTest, AChangeToAnEffectPlayedTodayLeavesTheWaitingOneInPlace)
{
    // Sunrise is already recorded for today. Sleepy is the first stage, vampire waits, and the
    // later change to pet asks for sunrise, which is skipped without replacing vampire.
    defaults.setString(ScreenEffects::playedKey, "2026-12-15|sunrise");
    desk.locked = true;
    feed({ "sleepy", "vampire", "pet" });
    ASSERT_TRUE(effects->pending());
    EXPECT_EQ(effects->pending()->effect, ScreenEffect::vampire);
    desk.locked = false;
    executor->advance(5);
    ASSERT_TRUE(effects->playing());
    EXPECT_EQ(effects->playing()->effect(), ScreenEffect::vampire);
}

TEST_F(ScreenEffectsTest, TheSettingOffKeepsChangesQuietDropsWaitingEffectsButNotPreviews)
{
    // With the setting off, changes neither play nor wait.
    defaults.setBoolean(ScreenEffects::enabledKey, false);
    EXPECT_EQ(feed({ "pet", "sleepy" }), std::vector<ScreenEffect> {});
    EXPECT_FALSE(effects->pending());

    defaults.setBoolean(ScreenEffects::enabledKey, true);
    desk.idle = 60;
    feed({ "vampire" });
    ASSERT_TRUE(effects->pending());
    // Turning the setting off while an effect waits drops it at the next retry.
    defaults.setBoolean(ScreenEffects::enabledKey, false);
    executor->advance(5);
    EXPECT_FALSE(effects->pending());
    EXPECT_FALSE(effects->retrying());

    // A direct play still works with the setting off, and it leaves no record.
    effects->play(ScreenEffect::sunrise);
    EXPECT_TRUE(effects->playing());
    EXPECT_EQ(record(), std::nullopt);
}

TEST_F(ScreenEffectsTest, TheDefaultOfTheSettingIsOn)
{
    // With nothing stored, the setting reads as on.
    EXPECT_TRUE(defaults.boolean(ScreenEffects::enabledKey));
}

TEST_F(ScreenEffectsTest, APreviewEndsThePlayingEffectAtOnceAndRecordsNothing)
{
    // Pet is the first stage and plays nothing; the change to sleepy then plays dusk.
    feed({ "pet" });
    effects->observe(Stage::sleepy);
    ASSERT_TRUE(effects->playing());
    const std::string before = record().value_or("");
    auto* first = desk.panels.back().get();

    // The preview closes the dusk panel at once, with no fade, and does not touch the record.
    effects->play(ScreenEffect::sunrise);
    EXPECT_FALSE(first->open);
    EXPECT_FALSE(first->faded);
    EXPECT_EQ(effects->playing()->effect(), ScreenEffect::sunrise);
    EXPECT_EQ(record().value_or(""), before);
}

TEST_F(ScreenEffectsTest, WithoutAScreenNothingShowsButTheScheduledEffectCountsAsPlayed)
{
    // With no screens, no panel opens, yet dusk is recorded, so it does not keep trying that day.
    desk.screens.clear();
    feed({ "pet", "sleepy" });
    EXPECT_FALSE(effects->playing());
    EXPECT_TRUE(desk.panels.empty());
    EXPECT_EQ(record(), "2026-12-15|dusk");
}

} // namespace
} // namespace nocturo
