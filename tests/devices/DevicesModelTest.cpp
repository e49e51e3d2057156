/*
 * Tests the devices model, which gives each tool a state from three sources: the settings files
 * scanned for keys, the account's hosted device list, and which tools are installed. The tests
 * also cover throttled refreshes, dropping answers that arrive after a sign-in change, connect,
 * reconnect and remove with their undo paths, one upgrade per sign-in, the busy and problem texts,
 * and the restart note. Each test spawns a model coroutine, then answers or queues the fake
 * account's scripted calls, and runs the manual executor until idle. A queued answer resolves its
 * call at once; a call left unanswered holds the operation, so the test can inspect it while it
 * runs.
 */
#include <functional>

#include <gtest/gtest.h>

#include "devices/DevicesHarness.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"

namespace nocturo {
namespace {

using State = DevicesModel::ToolState;
using test::deviceKey;
using test::ToolHome;
using namespace test::devices;

// Adds nothing: the harness supplies the throw-away home folder, the signed-in fake account, the
// executor and the model.
class DevicesModelTest : public DevicesHarness { };

TEST_F(DevicesModelTest, StatesFollowTheScanTheListAndTheInstalledTools)
{
    keyed(".claude/settings.json", prefixA);
    keyed(".cursor/hooks.json", prefixB);
    keyed(".gemini/config/hooks.json", prefixA);
    std::filesystem::create_directories(home / ".codex");

    // No list answer is queued, so the scan finishes but the list call stays held, and the state
    // is read before any list.
    async::spawn(model.refresh(false));
    executor.runUntilIdle();
    // Before the first list a keyed tool can only be connected.
    EXPECT_EQ(model.local->size(), 3u);
    EXPECT_EQ(model.state("claude"), State::ready);
    EXPECT_TRUE(model.mismatched().empty());
    // Answers the held call with an empty list, which ends the first refresh.
    account.deviceCalls.answer(std::vector<HostedDevice> {});
    executor.runUntilIdle();

    refresh({ device("d1", "claude", prefixA), device("d2", "codex", std::nullopt) });
    EXPECT_EQ(model.state("claude"), State::connected);
    // Antigravity has no key of its own here, yet it counts as connected through d1's prefix A.
    EXPECT_EQ(model.state("antigravity"), State::connected) << "one device, two tools";
    // Cursor's key has prefix B, and no listed device has that prefix, so the key belongs to
    // another account.
    EXPECT_EQ(model.state("cursor"), State::elsewhere);
    // Codex is installed but holds no key: ready, even though d2 is a codex device, because d2 has
    // no prefix to match.
    EXPECT_EQ(model.state("codex"), State::ready);
    EXPECT_EQ(model.state("cline"), State::notInstalled);
    ASSERT_EQ(model.mismatched().size(), 1u);
    EXPECT_EQ(model.mismatched()[0].client, "cursor");
    // d1 matches a key on this computer by prefix; d2 has no prefix, so it matches nothing.
    EXPECT_TRUE(model.isThisMac(model.list->at(0)));
    EXPECT_FALSE(model.isThisMac(model.list->at(1)));

    // Signed out: reset without a scan; what is installed stays.
    account.email = std::nullopt;
    run(model.refresh(true));
    EXPECT_FALSE(model.loaded.get());
    EXPECT_TRUE(model.local->empty());
    EXPECT_EQ(model.state("codex"), State::ready);
    EXPECT_EQ(model.state("cline"), State::notInstalled);
    // Only the two earlier refreshes fetched; the signed-out one made no list call.
    EXPECT_EQ(account.deviceCalls.calls(), 2);
}

// Every refresh reads this computer again: a tool installed or removed since shows so, and a key
// written since joins the scan.
TEST_F(DevicesModelTest, EachRefreshReadsTheToolsAgain)
{
    std::filesystem::create_directories(home / ".codex");
    refresh({ device("d1", "claude", prefixA) });
    EXPECT_EQ(model.state("codex"), State::ready);
    // A device listed for claude does not make it installed: with no settings file it stays
    // notInstalled.
    EXPECT_EQ(model.state("claude"), State::notInstalled);

    std::filesystem::remove_all(home / ".codex");
    keyed(".claude/settings.json", prefixA);
    refresh({ device("d1", "claude", prefixA) });
    EXPECT_EQ(model.state("codex"), State::notInstalled);
    EXPECT_EQ(model.state("claude"), State::connected);

    // A later list replaces the earlier one: the device went, so the key is another account's.
    refresh({ device("d2", "codex", prefixB) });
    EXPECT_EQ(model.state("claude"), State::elsewhere);
    ASSERT_EQ(model.list->size(), 1u);
    EXPECT_EQ(model.list->at(0).id, "d2");
}

TEST_F(DevicesModelTest, RefreshIsThrottledUnlessForcedAndAFailureClearsTheThrottle)
{
    refresh({}, false);
    run(model.refresh(false));
    // 299 units after the first fetch is still inside the throttle window, so this refresh is
    // skipped.
    executor.advance(299);
    run(model.refresh(false));
    EXPECT_EQ(account.deviceCalls.calls(), 1);
    // Moves the wall clock back an hour; a negative elapsed time is treated as too soon, not as a
    // long wait.
    executor.setWall(executor.now(async::Clock::wall) - 3600);
    run(model.refresh(false));
    EXPECT_EQ(account.deviceCalls.calls(), 1) << "a clock that went back skips too";

    account.deviceCalls.enqueueError(AccountError(AccountError::unavailable));
    run(model.refresh(true));
    // A failed fetch clears the time of the last refresh, so the next unforced refresh goes
    // through at once.
    EXPECT_FALSE(model.lastRefresh());
    EXPECT_TRUE(model.loaded.get());
    // A refresh is not a user operation, so its failure sets no problem text.
    EXPECT_FALSE(model.problem.get());
    executor.advance(1);
    refresh({}, false);
    EXPECT_EQ(account.deviceCalls.calls(), 3);

    // Five minutes on, an unforced refresh fetches again.
    executor.advance(299);
    run(model.refresh(false));
    EXPECT_EQ(account.deviceCalls.calls(), 3);
    executor.advance(1);
    refresh({}, false);
    EXPECT_EQ(account.deviceCalls.calls(), 4);
}

TEST_F(DevicesModelTest, AListFromAnEarlierSignInIsDropped)
{
    keyed(".claude/settings.json", prefixA);
    // The list call stays held while the account changes and the model resets; the late answer
    // must not land in the new sign-in.
    async::spawn(model.refresh(true));
    executor.runUntilIdle();
    account.signIn("other@example.com");
    model.reset();
    account.deviceCalls.answer(std::vector<HostedDevice> { device("d1", "claude", prefixA) });
    executor.runUntilIdle();
    EXPECT_FALSE(model.loaded.get());
    EXPECT_TRUE(model.list->empty());
    // The reset also cleared the scan, so the claude key read under the old sign-in is gone.
    EXPECT_TRUE(model.local->empty());
    EXPECT_FALSE(model.lastRefresh());
}

TEST_F(DevicesModelTest, ConnectWritesTheToolsSettingsAndRefreshes)
{
    // Queued first so the refresh that closes the connect is answered without holding.
    account.deviceCalls.enqueue(std::vector<HostedDevice> { device(mintedId, "claude", mintedPrefix) });
    async::spawn(model.connect("claude"));
    executor.runUntilIdle();
    // The mint call is held, so busy names the client being connected.
    EXPECT_EQ(model.busy.get(), "claude");
    account.mintCalls.answer(minted());
    executor.runUntilIdle();

    EXPECT_FALSE(model.busy.get());
    EXPECT_FALSE(model.problem.get());
    EXPECT_EQ(account.mintedClients, std::vector<std::string> { "claude" });
    EXPECT_EQ(model.state("claude"), State::connected);
    EXPECT_EQ(model.restart.get(), std::vector<std::string> { "claude" });
    EXPECT_NE(ToolHome::read(home / ".claude/settings.json").find(minted().key), std::string::npos);

    // Again in the same sign-in: one entry in restart.
    account.mintCalls.enqueue(minted());
    account.deviceCalls.enqueue(std::vector<HostedDevice> {});
    run(model.connect("claude"));
    // Restart collects distinct clients: a second connect of claude in the same sign-in adds no
    // entry.
    EXPECT_EQ(model.restart->size(), 1u);
}

TEST_F(DevicesModelTest, ARefusedWriteDeletesTheMintedDevice)
{
    // Cursor's file already holds a shape the model refuses to edit, so the write fails after the
    // mint succeeds.
    const auto file = home.put(".cursor/hooks.json", R"({"version":2})");
    account.mintCalls.enqueue(minted());
    account.removeDeviceCalls.enqueue(std::monostate {});
    run(model.connect("cursor"));
    // The undo deletes the device that was just minted, so the account keeps no device with an
    // unwritten key.
    EXPECT_EQ(account.removedDevices, std::vector<std::string> { mintedId });
    EXPECT_EQ(model.problem.get(), "Cursor's settings file isn't in a shape Nocturo can safely edit.");
    EXPECT_FALSE(model.busy.get());
    EXPECT_TRUE(model.restart->empty());
    EXPECT_EQ(ToolHome::read(file), R"({"version":2})");

    // A failed mint touches nothing and names the account's error.
    account.mintCalls.enqueueError(AccountError(AccountError::deviceLimit));
    run(model.connect("codex"));
    EXPECT_EQ(model.problem.get(), "This account already has 10 connected IDEs. Remove one first.");
    // A failed mint returns before any folder or file is created.
    EXPECT_FALSE(std::filesystem::exists(home / ".codex"));
    account.mintCalls.enqueue(std::make_exception_ptr(std::runtime_error("other")));
    run(model.connect("codex"));
    // An exception that is not an AccountError shows the unavailable message.
    EXPECT_EQ(model.problem.get(), AccountError(AccountError::unavailable).message());
}

TEST_F(DevicesModelTest, OperationsAreRefusedWhileBusyOrForUnknownClients)
{
    model.problem = "kept";
    // An unknown client is refused before the problem is cleared, so the earlier text stays.
    run(model.connect("vim"));
    EXPECT_EQ(model.problem.get(), "kept");

    async::spawn(model.connect("claude")); // held at the mint
    executor.runUntilIdle();
    // All three calls come while claude holds busy; the counts below show none of them reached the
    // account.
    run(model.connect("codex"));
    run(model.remove(device("d1", "claude", prefixA)));
    run(model.reconnect({ "cursor", home / ".cursor/hooks.json", prefixB }));
    EXPECT_EQ(account.mintedClients, std::vector<std::string> { "claude" });
    EXPECT_TRUE(account.removedDevices.empty());
    EXPECT_EQ(model.busy.get(), "claude");
    // Ending the held mint with an error is enough to clear busy.
    account.mintCalls.answerError(AccountError(AccountError::unavailable));
    executor.runUntilIdle();
    EXPECT_FALSE(model.busy.get());
}

TEST_F(DevicesModelTest, ReconnectSwapsTheKeyOrUndoesTheMint)
{
    keyed(".cursor/hooks.json", prefixB);
    refresh({ device("d1", "claude", prefixA) });
    ASSERT_EQ(model.state("cursor"), State::elsewhere);
    // The captured tool records prefix B, the key seen at scan time; reconnect compares the file
    // against it.
    const LocalTool tool = model.mismatched().at(0);

    // The file changed since the scan: the minted device goes again.
    keyed(".cursor/hooks.json", prefixA);
    account.mintCalls.enqueue(minted());
    account.removeDeviceCalls.enqueueError(AccountError(AccountError::unavailable));
    run(model.reconnect(tool));
    EXPECT_EQ(model.problem.get(), "Cursor's settings changed. Try again.");
    // The undo removal failed on the account, but it was still attempted, and the problem text
    // reports the change, not the removal error.
    EXPECT_EQ(account.removedDevices, std::vector<std::string> { mintedId });

    keyed(".cursor/hooks.json", prefixB);
    account.mintCalls.enqueue(minted());
    account.deviceCalls.enqueue(std::vector<HostedDevice> { device(mintedId, "cursor", mintedPrefix) });
    run(model.reconnect(tool));
    EXPECT_FALSE(model.problem.get());
    // Swapped, then brought up to the current template by the closing refresh.
    const std::string text = ToolHome::read(home / ".cursor/hooks.json");
    // The old key is gone entirely; the minted key replaces it at the top level.
    EXPECT_EQ(text.find(deviceKey(prefixB)), std::string::npos);
    EXPECT_EQ(base::parseJson(text)["DUSKWARD_KEY"], minted().key);
    EXPECT_EQ(model.updated.get(), std::vector<std::string> { "cursor" });
    EXPECT_EQ(model.state("cursor"), State::connected);
    EXPECT_TRUE(model.mismatched().empty());
    EXPECT_EQ(model.restart.get(), std::vector<std::string> { "cursor" });
}

TEST_F(DevicesModelTest, RemovingADeviceLeavesTheToolsKeyAndShowsTheMismatch)
{
    keyed(".claude/settings.json", prefixA);
    refresh({ device("d1", "claude", prefixA), device("d2", "codex", prefixB) });
    async::spawn(model.remove(model.list->at(0)));
    executor.runUntilIdle();
    // While a removal runs, busy names the device id, not the client.
    EXPECT_EQ(model.busy.get(), "d1");
    account.removeDeviceCalls.answer(std::monostate {});
    executor.runUntilIdle();
    // Gone from the list at once, and still gone when the closing refresh fails.
    ASSERT_EQ(account.deviceCalls.held(), 1u);
    EXPECT_EQ(model.list->size(), 1u);
    account.deviceCalls.answerError(AccountError(AccountError::unavailable));
    executor.runUntilIdle();
    EXPECT_FALSE(model.busy.get());
    EXPECT_EQ(model.list->size(), 1u);
    // With d1 gone, claude's prefix A key matches no device, so claude becomes elsewhere; the key
    // stays in its file.
    EXPECT_EQ(model.state("claude"), State::elsewhere);
    EXPECT_EQ(model.mismatched().size(), 1u);
    EXPECT_NE(ToolHome::read(home / ".claude/settings.json").find(deviceKey(prefixA)), std::string::npos);

    account.removeDeviceCalls.enqueueError(AccountError(AccountError::signedOut));
    run(model.remove(model.list->at(0)));
    EXPECT_EQ(model.problem.get(), "Your session ended. Sign in again.");
    EXPECT_EQ(model.list->size(), 1u);
    EXPECT_FALSE(model.busy.get());
}

TEST_F(DevicesModelTest, ConnectedToolsAreUpgradedOncePerSignIn)
{
    // Settings written by an older template: only the key variable.
    keyed(".claude/settings.json", prefixA);
    // Only connected tools are upgraded; an elsewhere tool's file is never written.
    keyed(".cursor/hooks.json", prefixB); // elsewhere: never touched
    const std::string cursorBefore = ToolHome::read(home / ".cursor/hooks.json");
    refresh({ device("d1", "claude", prefixA) });
    EXPECT_EQ(model.updated.get(), std::vector<std::string> { "claude" });
    EXPECT_EQ(model.upgradeChecked(), std::set<std::string> { "claude" });
    const auto written = base::parseJson(ToolHome::read(home / ".claude/settings.json"));
    // The current claude template puts the key under env instead of at the top level.
    EXPECT_EQ(written["env"]["DUSKWARD_KEY"], deviceKey(prefixA));
    EXPECT_EQ(ToolHome::read(home / ".cursor/hooks.json"), cursorBefore);

    // Not again until a reset, even when the file falls behind.
    keyed(".claude/settings.json", prefixA);
    refresh({ device("d1", "claude", prefixA) });
    EXPECT_EQ(
        ToolHome::read(home / ".claude/settings.json"), "{\"DUSKWARD_KEY\":\"" + deviceKey(prefixA) + "\"}");
    // A reset empties updated and the checked set, so the next refresh upgrades claude again.
    model.reset();
    EXPECT_TRUE(model.updated->empty());
    refresh({ device("d1", "claude", prefixA) });
    EXPECT_EQ(model.updated.get(), std::vector<std::string> { "claude" });
}

// Each user operation clears the last problem as it starts, names itself in busy while it runs, and
// leaves busy clear and its own text (or none) when it ends, whichever operation failed before it.
TEST_F(DevicesModelTest, EveryOperationClearsTheLastProblemAndEndsIdle)
{
    const LocalTool cursor { "cursor", home / ".cursor/hooks.json", prefixB };
    const HostedDevice d1 = device("d1", "claude", prefixA);
    struct Op {
        const char* name;
        std::string busy;
        AccountError failure;
        std::function<async::Task<void>()> start;
        // Null means the operation waits on the removal call instead of the mint.
        test::ScriptedCall<MintedDevice>* mint; // else the removal call
    };
    const Op ops[] = {
        { "connect", "claude", AccountError(AccountError::deviceLimit),
            [&] { return model.connect("claude"); }, &account.mintCalls },
        { "reconnect", "cursor", AccountError(AccountError::unsupported),
            [&] { return model.reconnect(cursor); }, &account.mintCalls },
        { "remove", "d1", AccountError(AccountError::signedOut), [&] { return model.remove(d1); }, nullptr },
    };
    auto operate = [&](const Op& op, bool succeed) {
        async::spawn(op.start());
        executor.runUntilIdle();
        EXPECT_EQ(model.busy.get(), op.busy) << op.name << " while it runs";
        EXPECT_EQ(model.problem.get(), std::nullopt) << op.name << " clears the problem as it starts";
        if (succeed) {
            // Queued only on success, for the closing refresh. A failing operation must still end
            // with busy clear even though no list answer is queued.
            account.deviceCalls.enqueue(std::vector<HostedDevice> { d1 });
        }
        if (op.mint && succeed) {
            op.mint->answer(minted());
        } else if (op.mint) {
            op.mint->answerError(op.failure);
        } else if (succeed) {
            account.removeDeviceCalls.answer(std::monostate {});
        } else {
            account.removeDeviceCalls.answerError(op.failure);
        }
        executor.runUntilIdle();
        EXPECT_EQ(model.busy.get(), std::nullopt) << op.name << " ends idle";
    };
    // 3 earlier failures × 3 operations × success or failure: eighteen cases, each starting from a
    // fresh reset.
    for (const Op& before : ops) {
        for (const Op& op : ops) {
            for (const bool succeed : { true, false }) {
                SCOPED_TRACE(std::string(before.name) + " failed, then " + op.name
                    + (succeed ? " succeeds" : " fails"));
                model.reset();
                ASSERT_EQ(model.problem.get(), std::nullopt) << "a change of sign-in clears the text";
                // The cursor key with prefix B and the list of only d1 make cursor elsewhere for
                // reconnect, and give remove a device to take away.
                keyed(".cursor/hooks.json", prefixB);
                refresh({ d1 });
                operate(before, false);
                ASSERT_EQ(model.problem.get(), before.failure.message());
                // A refresh in between is no operation: the text stays.
                refresh({ d1 });
                ASSERT_EQ(model.problem.get(), before.failure.message());
                operate(op, succeed);
                EXPECT_EQ(model.problem.get(), succeed ? std::nullopt : std::optional(op.failure.message()));
            }
        }
    }
}

TEST(DevicesRestartNoteTest, NamesWhatNeedsANewSession)
{
    struct Row {
        std::vector<std::string> clients;
        std::optional<std::string> note;
    };
    const std::string tail = ". Windows already open won't report until then.";
    const Row rows[] = {
        { {}, std::nullopt },
        { { "cursor", "cline" }, std::nullopt },
        { { "claude" }, "To start reporting, start a new Claude Code session" + tail },
        { { "codex" }, "To start reporting, reopen Codex" + tail },
        { { "codex", "claude", "antigravity" },
            "To start reporting, start a new Claude Code session, and reopen Codex and Antigravity" + tail },
        { { "zed" }, "To start reporting, reopen Zed" + tail },
    };
    for (const Row& row : rows) {
        // Cursor and cline produce no note at all, even when they are the only clients.
        EXPECT_EQ(DevicesModel::restartNote(row.clients), row.note);
    }
}

} // namespace
} // namespace nocturo
