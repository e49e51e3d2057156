/*
 * Tests Updates, the layer between the application and an update framework, by driving it through
 * ScriptedUpdater. The harness hands the scripted updater to Updates but keeps a raw pointer to
 * it, and counts calls to the bring-to-front callback and versions passed to onUpdateFound.
 * Nothing reaches the framework until start(), which registers Updates as the framework's
 * delegate. After that, tests call the delegate the way the framework would. Those calls decide
 * whether an update is held quietly in state.ready or shown by bringing the application forward.
 */
#include "companion/Updates.h"

#include <gtest/gtest.h>

#include <vector>

#include "companion/ScriptedUpdater.h"

namespace nocturo {
namespace {

// Updates over a scripted framework, counting what reaches the application.
struct Harness {
    Harness()
    {
        // The raw pointer is taken before ownership moves into Updates; it stays valid as long as
        // `updates` lives.
        auto scripted = std::make_unique<test::ScriptedUpdater>();
        updater = scripted.get();
        // The second argument is how Updates brings the application to the front; the harness only
        // counts it.
        updates = std::make_unique<Updates>(std::move(scripted), [this] { ++fronts; });
        updates->onUpdateFound = [this](const std::string& version) { found.push_back(version); };
    }

    // Valid only after start(): before that the scripted delegate is still null.
    platform::Updater::Delegate& framework() { return *updater->delegate; }

    test::ScriptedUpdater* updater;
    std::unique_ptr<Updates> updates;
    std::vector<std::string> found;
    int fronts = 0;
};

// The fixture inherits the harness so tests reach its members directly; the row-driven test still
// builds its own Harness per row.
class UpdatesTest : public ::testing::Test, protected Harness { };

TEST_F(UpdatesTest, NothingRunsBeforeStart)
{
    // A check before start must not reach the framework.
    updates->state.check();
    EXPECT_EQ(updater->checks, 0);
    EXPECT_EQ(updater->starts, 0);
    EXPECT_FALSE(updates->state.canCheck.get());
}

TEST_F(UpdatesTest, StartWiresCheckAndFollowsCanCheck)
{
    updater->canCheck = true;
    updates->start();
    // Start is idempotent: the second call must not register with the framework again.
    updates->start();
    EXPECT_EQ(updater->starts, 1);
    // The scripted observeCanCheck calls back with the current value at once, so canCheck is true
    // right after start without any signal.
    EXPECT_TRUE(updates->state.canCheck.get()) << "the current value comes first";

    // setCanCheck emits the change signal, which Updates must follow.
    updater->setCanCheck(false);
    EXPECT_FALSE(updates->state.canCheck.get());
    // A check is still forwarded while canCheck reads false; the expectation counts one framework
    // check.
    updates->state.check();
    EXPECT_EQ(updater->checks, 1);
}

TEST_F(UpdatesTest, AnswersTheFrameworksQuestions)
{
    updates->start();
    // Updates must opt in to gentle reminders and take over showing only scheduled updates that
    // are immediate.
    EXPECT_TRUE(framework().supportsGentleScheduledUpdateReminders());
    EXPECT_TRUE(framework().shouldHandleShowingScheduledUpdate(true));
    EXPECT_FALSE(framework().shouldHandleShowingScheduledUpdate(false));
}

TEST_F(UpdatesTest, WhoShowsTheUpdate)
{
    struct Row {
        bool frameworkShows;
        bool userInitiated;
        bool heldQuietly;
    };
    // Only a background find that the framework will not show is held quietly; in every other case
    // the application is brought forward and nothing is held. Example, first row: frameworkShows
    // false and userInitiated false, so ready becomes "2.4", found gets one entry and fronts stays
    // 0.
    const Row rows[] = {
        { false, false, true }, // background find while the app is not in focus
        { false, true, false }, // the user asked from the popover
        { true, false, false }, // the app was in focus: the framework shows it itself
        { true, true, false },
    };
    for (const Row& row : rows) {
        // A fresh harness per row, so a version held by one row cannot leak into the next.
        Harness fresh;
        fresh.updates->start();
        fresh.framework().willHandleShowingUpdate(row.frameworkShows, "2.4", row.userInitiated);
        if (row.heldQuietly) {
            EXPECT_EQ(fresh.updates->state.ready.get(), "2.4");
            EXPECT_EQ(fresh.found, std::vector<std::string> { "2.4" });
            EXPECT_EQ(fresh.fronts, 0);
        } else {
            EXPECT_EQ(fresh.updates->state.ready.get(), std::nullopt);
            EXPECT_TRUE(fresh.found.empty());
            EXPECT_EQ(fresh.fronts, 1);
        }
    }
}

TEST_F(UpdatesTest, AttentionOrTheSessionsEndClearsTheHeldVersion)
{
    updates->start();
    // Member function pointers to the two delegate calls; each one alone must clear the held
    // version.
    for (auto clear : { &platform::Updater::Delegate::didGiveUserAttention,
             &platform::Updater::Delegate::willFinishUpdateSession }) {
        // The version is held again on every pass so each clear is tested from the same start.
        framework().willHandleShowingUpdate(false, "2.4", false);
        ASSERT_EQ(updates->state.ready.get(), "2.4");
        (framework().*clear)();
        EXPECT_EQ(updates->state.ready.get(), std::nullopt);
    }
}

TEST(IdleUpdatesTest, WithoutAnUpdateSourceNothingCanBeChecked)
{
    // A default-built Updates has no update source: start and check must do nothing, and canCheck
    // stays false.
    Updates updates;
    updates.start();
    EXPECT_FALSE(updates.state.canCheck.get());
    updates.state.check();
}

} // namespace
} // namespace nocturo
