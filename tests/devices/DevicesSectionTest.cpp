/*
 * Drives the devices section and the mismatch card through their rendered trees, checking what
 * each shows as the harness's model moves through refreshes, connects, reconnects and removals.
 * Each helper renders a fresh inspection from the same model, so a check made after
 * executor.runUntilIdle() sees the state left by whichever account call was just answered or left
 * pending. The open flag, the confirming device id and the rows live in the fixture and are handed
 * to every rendered section, so a press that writes through a binding shows up in these fields and
 * in the next render.
 */
#include <gtest/gtest.h>

#include "devices/DevicesHarness.h"
#include "devices/DevicesSection.h"
#include "devices/MismatchCard.h"
#include "ui/Inspection.h"
#include "ui/Palette.h"

namespace nocturo {
namespace {

using test::deviceKey;
using test::ToolHome;
using namespace test::devices;

class DevicesSectionTest : public DevicesHarness {
protected:
    // Renders through the closure on demand, so each call or update reads the model as it is now,
    // and presses write back into open and confirming through the bindings.
    ui::Inspection section()
    {
        return ui::Inspection([this] {
            // Rows kept across redraws, as the popover keeps them: each must follow what it shows.
            return DevicesSection { model, ui::Binding<bool>::to(open),
                ui::Binding<std::optional<std::string>>::to(confirming), &rows }
                .body();
        });
    }
    ui::Inspection card()
    {
        return ui::Inspection([this] { return MismatchCard { model }.body(); });
    }
    // The tool button's title as its accessibility label gives it.
    bool toolShows(const std::string& name, const std::string& title)
    {
        return section().findLabel(name + ", " + title).has_value();
    }

    // Counts symbol nodes drawn as a checkmark; each comparison adds one when it matches and zero
    // otherwise.
    int checkmarks()
    {
        int count = 0;
        for (const auto& element : section().elements()) {
            count += element.node().kind == ui::Kind::symbol && element.node().text == "checkmark";
        }
        return count;
    }

    bool open = true;
    std::optional<std::string> confirming;
    DevicesSection::Rows rows;
};

TEST_F(DevicesSectionTest, BeforeTheFirstListKeyedToolsOfferToConnect)
{
    // Until the device list arrives, a tool with a key on disk offers Connect and the account list
    // stays hidden.
    keyed(".claude/settings.json", prefixA);
    async::spawn(model.refresh(true));
    executor.runUntilIdle(); // held at the device list
    EXPECT_EQ(section().getLabel("Connected IDEs").accessibilityHint(), "Collapse");
    EXPECT_TRUE(toolShows("Claude Code", "Connect"));
    EXPECT_FALSE(section().contains("On this account"));
    EXPECT_TRUE(card().tree().isEmpty());

    // Once an empty list comes back, the same key matches no device, so the tool turns to
    // Reconnect and the header summary reads None.
    account.deviceCalls.answer(std::vector<HostedDevice> {});
    executor.runUntilIdle();
    EXPECT_EQ(section().tree().children().at(0).node().accessibilityLabel, "Connected IDEs, None");
    EXPECT_FALSE(section().contains("On this account"));
    EXPECT_TRUE(toolShows("Claude Code", "Reconnect"));
}

TEST_F(DevicesSectionTest, ToolButtonsFollowTheirStates)
{
    keyed(".claude/settings.json", prefixA);
    keyed(".cursor/hooks.json", prefixB);
    std::filesystem::create_directories(home / ".codex");
    // Claude's key matches d1, Codex has a folder but no key, Cursor's key matches no device and
    // Cline has nothing on disk, which gives the four button states checked below.
    refresh({ device("d1", "claude", prefixA), device("d2", "codex", std::nullopt) });

    const auto claude = section().getLabel("Claude Code, Connected");
    EXPECT_FALSE(claude.enabled);
    EXPECT_EQ(checkmarks(), 1);
    EXPECT_EQ(section().getLabel("Codex, Connect").accessibilityHint(),
        "Writes Nocturo's settings into Codex on this computer");
    EXPECT_TRUE(section().getLabel("Codex, Connect").enabled);
    const auto cline = section().getLabel("Cline, Not on this computer");
    EXPECT_FALSE(cline.enabled);
    EXPECT_EQ(section().get("Cline").foreground, Palette::muted);
    // The count follows the two devices on the account, not the single tool that shows Connected.
    EXPECT_EQ(section().tree().children().at(0).node().accessibilityLabel, "Connected IDEs, 2 connected");

    // Reconnect swaps the key of the file instead of writing a fresh setup.
    account.mintCalls.enqueue(minted());
    account.deviceCalls.enqueue(std::vector<HostedDevice> { device(mintedId, "cursor", mintedPrefix) });
    EXPECT_TRUE(section().press("Cursor, Reconnect"));
    executor.runUntilIdle();
    EXPECT_EQ(account.mintedClients, std::vector<std::string> { "cursor" });
    EXPECT_NE(ToolHome::read(home / ".cursor/hooks.json").find(minted().key), std::string::npos);
    EXPECT_TRUE(toolShows("Cursor", "Connected"));
}

TEST_F(DevicesSectionTest, WhileAnOperationRunsEverythingWaits)
{
    keyed(".claude/settings.json", prefixA);
    std::filesystem::create_directories(home / ".codex");
    refresh({ device("d1", "claude", prefixA), device("d2", "codex", std::nullopt) });

    EXPECT_TRUE(section().press("Codex, Connect")); // held at the mint
    executor.runUntilIdle();
    EXPECT_TRUE(toolShows("Codex", "Connecting…"));
    EXPECT_EQ(checkmarks(), 1) << "only the connected tool's";
    // A progress node and disabled Connected and Remove controls show that nothing else can start
    // while the connect is pending.
    EXPECT_TRUE(section().findKind(ui::Kind::progress).has_value());
    EXPECT_FALSE(section().getLabel("Claude Code, Connected").enabled);
    for (const auto& element : section().elements()) {
        if (element.node().kind == ui::Kind::button && element.text() == "Remove") {
            EXPECT_FALSE(element.enabled);
        }
    }
    // The device-limit error ends the operation and surfaces as a message in the danger colour.
    account.mintCalls.answerError(AccountError(AccountError::deviceLimit));
    executor.runUntilIdle();
    EXPECT_TRUE(section().contains("This account already has 10 connected IDEs. Remove one first."));
    EXPECT_EQ(section().get("This account already has 10 connected IDEs. Remove one first.").foreground,
        Palette::danger);
}

TEST_F(DevicesSectionTest, RemoveAsksFirstAndShowsASpinnerWhileItRuns)
{
    keyed(".claude/settings.json", prefixA);
    refresh({ device("d1", "claude", prefixA), device("d2", "codex", std::nullopt) });
    EXPECT_TRUE(section().contains("This computer"));
    EXPECT_TRUE(section().contains("Pip's laptop · Not seen yet"));
    EXPECT_TRUE(section().contains("On this account"));

    // The first Remove only asks: it records d1 as confirming and sends nothing until it is
    // pressed again.
    EXPECT_TRUE(section().press("Remove"));
    EXPECT_EQ(confirming, "d1");
    EXPECT_TRUE(section().press("Keep"));
    EXPECT_FALSE(confirming);
    EXPECT_TRUE(section().press("Remove"));
    EXPECT_EQ(section().get("Keep").enabled, true);
    EXPECT_TRUE(section().press("Remove")); // the confirming one comes first in its row
    EXPECT_FALSE(confirming);
    executor.runUntilIdle();
    // Only after confirming does the removal go out, and the model stays busy on d1 with a spinner
    // until the account answers.
    EXPECT_EQ(account.removedDevices, std::vector<std::string> { "d1" });
    EXPECT_EQ(model.busy.get(), "d1");
    EXPECT_TRUE(section().findKind(ui::Kind::progress).has_value());

    // The refreshed list no longer holds d1, so the row for this computer disappears while Claude
    // Code keeps its old key on disk.
    account.deviceCalls.enqueue(std::vector<HostedDevice> { device("d2", "codex", std::nullopt) });
    account.removeDeviceCalls.answer(std::monostate {});
    executor.runUntilIdle();
    EXPECT_FALSE(section().contains("This computer"));
    // The tool keeps its key and now reports elsewhere: the card offers the repair.
    EXPECT_TRUE(card().contains(
        "Claude Code on this computer reports to a different Nocturo account, so Nocturo can't see it."));
}

TEST_F(DevicesSectionTest, NotesAfterConnectingAndUpgrading)
{
    account.mintCalls.enqueue(minted());
    account.deviceCalls.enqueue(std::vector<HostedDevice> { device(mintedId, "claude", mintedPrefix) });
    run(model.connect("claude"));
    const std::string hint = "To start reporting, start a new Claude Code session. Windows already open "
                             "won't report until then.";
    EXPECT_TRUE(section().contains(hint));
    EXPECT_TRUE(card().contains("Connected. " + hint));

    // Several updated tools are named in one sentence, joined with "and".
    model.updated = std::vector<std::string> { "claude", "cursor" };
    EXPECT_TRUE(section().contains("Updated Nocturo's settings for Claude Code and Cursor."));

    // After reset the card stays empty even with a restart list set.
    model.reset();
    model.restart = std::vector<std::string> { "cursor", "cline" };
    EXPECT_TRUE(card().tree().isEmpty());
}

TEST_F(DevicesSectionTest, OpeningRefreshesAndClosedShowsOnlyTheHeader)
{
    open = false;
    // One inspection is kept, so update() re-renders it after the header press flips open.
    auto view = section();
    view.appear();
    executor.runUntilIdle();
    // Appearing while closed fetches nothing and renders no tool rows.
    EXPECT_EQ(account.deviceCalls.calls(), 0);
    EXPECT_FALSE(view.contains("Claude Code"));
    EXPECT_TRUE(view.press("Connected IDEs"));
    EXPECT_TRUE(open);
    view.update();
    executor.runUntilIdle();
    EXPECT_EQ(account.deviceCalls.calls(), 1);
}

TEST_F(DevicesSectionTest, EveryMismatchedToolGetsACardAndPillsWaitForEachOther)
{
    keyed(".claude/settings.json", prefixA);
    keyed(".codex/config.toml", prefixB);
    refresh({});
    // Two tools hold keys while the account lists no devices, so each gets its own card; get finds
    // the first, Claude Code's.
    auto cards = card();
    EXPECT_TRUE(cards.contains(
        "Claude Code on this computer reports to a different Nocturo account, so Nocturo can't see it."));
    EXPECT_TRUE(cards.contains(
        "Codex on this computer reports to a different Nocturo account, so Nocturo can't see it."));
    EXPECT_EQ(cards.get("Reconnect to this account").control->node().accessibilityHint,
        "Gives Claude Code a new Nocturo key for this account");

    // Pressing one card's button also disables the other card's, so the cards wait on each other
    // while it runs.
    EXPECT_TRUE(cards.press("Reconnect to this account"));
    executor.runUntilIdle();
    EXPECT_TRUE(cards.contains("Reconnecting…"));
    EXPECT_FALSE(cards.get("Reconnecting…").enabled);
    EXPECT_FALSE(cards.get("Reconnect to this account").enabled);
}

} // namespace
} // namespace nocturo
