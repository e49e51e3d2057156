#include "app/AppDelegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/SingleCopy.h"
#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "companion/ScriptedUpdater.h"
#include "platform/MemoryDefaults.h"
#include "support/FakeCopies.h"
#include "support/FakeDesktop.h"
#include "support/FakePanels.h"
#include "support/FakePlatform.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedHttpTransport.h"
#include "ui/Inspection.h"

namespace nocturo {
namespace {

class AppDelegateTest : public ::testing::Test, protected test::FakePlatform {
protected:
    ~AppDelegateTest() override
    {
        // Frames of tasks still waiting go with the executor, before the objects they point into.
        executor.reset();
        delegate.reset();
    }

    // A new process: a fresh delegate over the same user's defaults, then its launch sequence.
    void launch()
    {
        delegate.reset();
        auto scripted = std::make_unique<test::ScriptedUpdater>();
        updater = scripted.get();
        panels.cards.clear();
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services { services(), panels, copies,
            broadcast, [this] { ++terminations; }, std::move(scripted), {}, nullptr,
            [this] {
                ++revealsWithoutTray;
                return !trayShowsIcon;
            },
            welcomeWaitsForTray });
        async::spawn(delegate->applicationDidFinishLaunching());
        executor->runUntilIdle();
    }

    // The notes shown so far, oldest first.
    std::vector<std::string> notes() const
    {
        std::vector<std::string> texts;
        for (const auto& card : panels.cards) {
            texts.push_back(ui::Inspection(card->content).texts().front());
        }
        return texts;
    }

    test::FakePanels panels;
    test::FakeRunningCopies copies;
    test::FakeBroadcast broadcast;
    test::ScriptedUpdater* updater = nullptr;
    int terminations = 0;
    bool trayShowsIcon = true;
    bool welcomeWaitsForTray = false;
    int revealsWithoutTray = 0;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, FirstLaunchStoresTheFlagAndWelcomesOnceSecondLaunchDoesNot)
{
    launch();
    EXPECT_TRUE(defaults.boolean(AppDelegate::welcomedKey));
    EXPECT_THAT(notes(), ::testing::ElementsAre(AppDelegate::welcomeText));
    EXPECT_EQ(updater->starts, 1);
    ASSERT_TRUE(delegate->desktopPip);
    // The mascot registered both settings, so the popover's switches read true.
    EXPECT_TRUE(defaults.boolean("desktopPipEnabled"));
    EXPECT_TRUE(defaults.boolean("screenEffectsEnabled"));

    launch();
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(updater->starts, 1);
    EXPECT_TRUE(delegate->desktopPip);
}

TEST_F(AppDelegateTest, ACopyThatLeavesStartsNothingAndLeavesTheFlagAlone)
{
    copies.add(200, "/opt/nocturo/bin/nocturo", "6");
    launch();

    EXPECT_EQ(terminations, 1);
    EXPECT_THAT(broadcast.posted, ::testing::ElementsAre(SingleCopy::reveal));
    EXPECT_FALSE(defaults.value(AppDelegate::welcomedKey).has_value());
    EXPECT_TRUE(panels.cards.empty());
    EXPECT_EQ(updater->starts, 0);
    EXPECT_FALSE(delegate->desktopPip);
    EXPECT_FALSE(delegate->revealObserver);
}

TEST_F(AppDelegateTest, EveryRevealShowsTheAlreadyRunningNoteAgain)
{
    launch();
    broadcast.post(SingleCopy::reveal);
    executor->runUntilIdle();
    broadcast.post(SingleCopy::reveal);
    executor->runUntilIdle();

    EXPECT_THAT(notes(),
        ::testing::ElementsAre(
            AppDelegate::welcomeText, AppDelegate::alreadyRunningText, AppDelegate::alreadyRunningText));
    // Each note replaced the one before it.
    EXPECT_FALSE(panels.cards[0]->open);
    EXPECT_FALSE(panels.cards[1]->open);
    EXPECT_TRUE(panels.cards[2]->open);
}

TEST_F(AppDelegateTest, WithoutATrayIconARevealOpensThePopoverInsteadOfTheNote)
{
    trayShowsIcon = false;
    launch();
    broadcast.post(SingleCopy::reveal);
    executor->runUntilIdle();

    EXPECT_EQ(revealsWithoutTray, 1);
    EXPECT_THAT(notes(), ::testing::ElementsAre(AppDelegate::welcomeText));
}

TEST_F(AppDelegateTest, WithoutATrayTheLaunchThatWelcomedSaysHowToReachNocturo)
{
    launch();
    delegate->trayMissing();
    EXPECT_THAT(notes(), ::testing::ElementsAre(AppDelegate::welcomeText, AppDelegate::noTrayText));
    EXPECT_TRUE(panels.cards.back()->open);

    // Later launches welcome nobody, and say nothing of it.
    launch();
    delegate->trayMissing();
    EXPECT_THAT(notes(), ::testing::ElementsAre());
}

// The welcome waits for the tray's answer: it points at a moon that is in its place, and where no tray
// shows one, only the note that says so is shown.
TEST_F(AppDelegateTest, TheWelcomeWaitsForTheTraysAnswer)
{
    welcomeWaitsForTray = true;
    launch();
    EXPECT_TRUE(defaults.boolean(AppDelegate::welcomedKey));
    EXPECT_TRUE(notes().empty());
    delegate->trayPlaced();
    delegate->trayPlaced(); // the icon placed anew says nothing more
    EXPECT_THAT(notes(), ::testing::ElementsAre(AppDelegate::welcomeText));

    defaults.remove(AppDelegate::welcomedKey);
    launch();
    delegate->trayMissing();
    EXPECT_THAT(notes(), ::testing::ElementsAre(AppDelegate::noTrayText));

    // A moon that takes only clicks: the welcome also says how the keyboard gets in.
    defaults.remove(AppDelegate::welcomedKey);
    launch();
    delegate->trayPlaced(false);
    EXPECT_THAT(notes(), ::testing::ElementsAre(AppDelegate::welcomeKeyboardText));
}

TEST_F(AppDelegateTest, AnUpdateFoundInTheBackgroundShowsItsVersion)
{
    launch();
    updater->delegate->willHandleShowingUpdate(false, "2.4", false);
    EXPECT_EQ(notes().back(), "Nocturo 2.4 is ready. Click the moon in the tray, then Update.");
}

} // namespace
} // namespace nocturo
