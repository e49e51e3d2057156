/*
 * Drives MacSharing through fake platform services: a defaults store, an in-memory secret store
 * whose answers can be held back or made to fail, a fake listener transport and a manual executor.
 * Tests build it with make(), switch it with enable() and revoke(), and read back its published
 * enabled, code, detail and peers values. They also check what it writes to defaults and the
 * secret store and which listeners it opens. Most steps are followed by runUntilIdle(), because
 * server reports and sends are queued on the executor. The last two tests call the static
 * MacSharing::snapshot directly to check how an Activity becomes a LinkSnapshot.
 */
#include <functional>

#include <gtest/gtest.h>

#include "base/Json.h"
#include "base/LocalCalendar.h"
#include "link/LinkKeychain.h"
#include "link/LinkPlatform.h"
#include "link/LinkServer.h"
#include "link/MacSharing.h"
#include "support/TimeZoneScope.h"

namespace nocturo {
namespace {

using Op = test::InMemorySecretStore::Operation;
using platform::SecretStore;

// Fake clock time in seconds; sent snapshots carry it multiplied by 1000 as capturedAt.
constexpr double noon = test::LinkPlatform::noon;
// The line phones receive when there is no valid snapshot to send.
const std::string unavailable = "{\"v\":1,\"unavailable\":true}\n";
// Detail text shown whenever reading or deleting the pairing key fails.
const std::string storageText
    = "Nocturo could not access its pairing key in the keyring. Try again after unlocking your device.";

// Activity whose snapshot passes validation; tests add an unlisted client when they need it to
// fail.
Activity day()
{
    Activity activity;
    activity.minutes = 95.5;
    activity.limit = 120;
    activity.enabled = true;
    activity.clients = { { "claude", true }, { "codex", false } };
    return activity;
}

class MacSharingTest : public testing::Test, protected test::LinkPlatform {
protected:
    // sharing is reset and the executor drained here, so its teardown and any tasks it queues run
    // while the platform fakes from LinkPlatform still exist.
    ~MacSharingTest() override
    {
        sharing.reset();
        executor.runUntilIdle();
    }

    // Replaces any earlier MacSharing, destroying it, then drains the executor so startup work
    // such as reading the stored key has finished before the test checks anything.
    void make(bool restore = true)
    {
        sharing
            = std::make_unique<MacSharing>(restore, MacSharing::Services { defaults, secrets, &transport });
        executor.runUntilIdle();
    }
    // Dereferences without a check, so call it only after a credential has been saved under mac.
    LinkCredential stored() { return *LinkKeychain::load(secrets, "mac"); }
    // Brings the listener to ready, connects a fake phone, lets the server send its first message
    // once the connection is ready, and completes that send before returning the phone.
    std::shared_ptr<test::FakeLinkConnection> readyPhone()
    {
        transport.last().report(platform::LinkListener::State::ready);
        auto phone = transport.last().connect();
        phone->report(platform::LinkConnection::State::ready);
        executor.runUntilIdle();
        phone->finishSend();
        return phone;
    }

    std::unique_ptr<MacSharing> sharing;
};

TEST_F(MacSharingTest, StartsOffWithoutTouchingTheKey)
{
    make();
    EXPECT_FALSE(sharing->enabled.get());
    EXPECT_EQ(sharing->detail.get(), "Computer sharing is off");
    // Off by default: no listener is opened and the secret store is never called.
    EXPECT_TRUE(transport.listeners.empty());
    EXPECT_TRUE(secrets.calls().empty());
}

TEST_F(MacSharingTest, RestoresSharingWithTheStoredKeyAndCodeHidden)
{
    const LinkCredential credential = LinkCredential::generate();
    LinkKeychain::save(secrets, credential, "mac");
    defaults.setBoolean("duskward.link.enabled", true);
    make();
    EXPECT_TRUE(sharing->enabled.get());
    EXPECT_EQ(sharing->code.get(), std::nullopt);
    // The restored link keeps the stored credential and its listener advertises under the
    // credential's id, while the code stays hidden.
    EXPECT_EQ(sharing->credential(), credential);
    EXPECT_EQ(transport.last().serviceName, credential.id);

    // A second instance built without restore opens no listener, so the count stays at the one
    // from the first instance.
    make(false);
    EXPECT_EQ(transport.listeners.size(), 1u);
}

// A store still starting: the link comes back when it answers, unless the user switched it meanwhile.
TEST_F(MacSharingTest, ALinkRestoredFromASlowStoreStartsWhenTheStoreAnswers)
{
    const LinkCredential credential = LinkCredential::generate();
    for (const bool revokedMeanwhile : { false, true }) {
        SCOPED_TRACE(revokedMeanwhile);
        LinkKeychain::save(secrets, credential, "mac");
        defaults.setBoolean("duskward.link.enabled", true);
        defaults.setBoolean("duskward.link.rotateRequired", false);
        // hold() keeps the store's answers back, so MacSharing stays off until release(); a revoke
        // made in between must win over the late answer.
        secrets.hold();
        make();
        EXPECT_FALSE(sharing->enabled.get());
        if (revokedMeanwhile) {
            sharing->revoke();
        }
        secrets.release();
        EXPECT_EQ(sharing->enabled.get(), !revokedMeanwhile);
        EXPECT_EQ(sharing->credential(), revokedMeanwhile ? std::nullopt : std::optional(credential));
    }
}

TEST_F(MacSharingTest, EnableRevealsAndRevokeRotates)
{
    make();
    // enable(true) creates and saves a credential and publishes its pairing code; the later
    // enable(false) hides the code but keeps the credential.
    sharing->enable(true);
    EXPECT_TRUE(sharing->enabled.get());
    const LinkCredential first = *sharing->credential();
    EXPECT_EQ(sharing->code.get(), first.pairingCode());
    EXPECT_EQ(stored(), first);
    EXPECT_TRUE(defaults.boolean("duskward.link.enabled"));
    EXPECT_FALSE(defaults.boolean("duskward.link.rotateRequired"));

    sharing->enable(false);
    EXPECT_EQ(sharing->code.get(), std::nullopt);
    EXPECT_EQ(sharing->credential(), first);

    // Revoke deletes the key at once, clears the enabled setting and sets rotateRequired, and the
    // next enable produces a new id and key, as checked below.
    sharing->revoke();
    EXPECT_FALSE(sharing->enabled.get());
    EXPECT_EQ(sharing->credential(), std::nullopt);
    EXPECT_FALSE(defaults.boolean("duskward.link.enabled"));
    EXPECT_TRUE(defaults.boolean("duskward.link.rotateRequired"));
    EXPECT_FALSE(LinkKeychain::load(secrets, "mac"));
    executor.runUntilIdle();
    EXPECT_EQ(sharing->detail.get(), "Computer sharing is off");
    // The off detail appears only after the executor has run the report from the cancelled
    // listener.
    EXPECT_TRUE(transport.last().cancelled);

    sharing->enable(true);
    const LinkCredential second = *sharing->credential();
    EXPECT_NE(second.id, first.id);
    EXPECT_NE(second.key, first.key);
    EXPECT_EQ(sharing->code.get(), second.pairingCode());
    executor.runUntilIdle();
    EXPECT_EQ(transport.last().serviceName, second.id);
}

TEST_F(MacSharingTest, MirrorsTheServersReports)
{
    make();
    sharing->enable(false);
    executor.runUntilIdle();
    // Detail and peer count follow the server's reports once a phone is connected.
    auto phone = readyPhone();
    EXPECT_EQ(sharing->detail.get(), "Connected to your iPhone");
    EXPECT_EQ(sharing->peers.get(), 1);
}

TEST_F(MacSharingTest, KeyFailureShowsInDetailAndKeepsTheSetting)
{
    defaults.setBoolean("duskward.link.enabled", true);
    // Reading the key fails with interactionNotAllowed: MacSharing stays off and shows storageText
    // but leaves the saved setting on.
    secrets.inject(Op::copy, SecretStore::interactionNotAllowed);
    make();
    EXPECT_FALSE(sharing->enabled.get());
    EXPECT_EQ(sharing->detail.get(), storageText);
    EXPECT_TRUE(defaults.boolean("duskward.link.enabled"));
    EXPECT_TRUE(transport.listeners.empty());
}

TEST_F(MacSharingTest, ListenerFailureKeepsTheStoredCredential)
{
    make();
    // A refused listener: enable fails with the transport's text and the code stays hidden, yet
    // the generated credential remains saved and the enabled setting is not written.
    transport.refuse = "The port could not be opened.";
    sharing->enable(true);
    EXPECT_FALSE(sharing->enabled.get());
    EXPECT_EQ(sharing->detail.get(), "The port could not be opened.");
    EXPECT_EQ(sharing->code.get(), std::nullopt);
    ASSERT_TRUE(sharing->credential());
    EXPECT_EQ(stored(), *sharing->credential());
    EXPECT_FALSE(defaults.boolean("duskward.link.enabled"));
}

TEST_F(MacSharingTest, FailedKeyDeletionOutlastsTheOffReport)
{
    make();
    sharing->enable(false);
    // Deletion fails during revoke: storageText shows at once and is not overwritten by the
    // server's off report, which arrives on the next drain.
    secrets.inject(Op::remove, SecretStore::interactionNotAllowed);
    sharing->revoke();
    EXPECT_EQ(sharing->detail.get(), storageText) << "at once, before the server's report";
    executor.runUntilIdle();
    EXPECT_FALSE(sharing->enabled.get());
    EXPECT_EQ(sharing->detail.get(), storageText);
}

// What each switch leaves in the published state, when on and after an earlier failure of either switch: an
// enable shows the server's next report, a revoke its off report or its storage text, a failed enable its
// error.
TEST_F(MacSharingTest, EverySwitchReplacesWhatTheLastOneLeft)
{
    const std::string refused = "The port could not be opened.";
    // Each Before row names a starting state and the detail and enabled values it must produce;
    // each Switch row names an action and what it must leave; all twelve pairs run on a fresh
    // instance built with make(false).
    struct Before {
        const char* name;
        std::function<void()> reach;
        std::string detail;
        bool enabled = false;
    };
    const Before befores[] = {
        { "on",
            [&] {
                sharing->enable(true);
                executor.runUntilIdle();
                transport.last().report(platform::LinkListener::State::ready);
            },
            LinkServer::readyText, true },
        { "enable failed",
            [&] {
                transport.refuse = refused;
                sharing->enable(true);
                // The refusal is cleared straight away, so later steps in the same pair can open
                // listeners.
                transport.refuse.reset();
            },
            refused },
        { "revoke failed",
            [&] {
                sharing->enable(true);
                secrets.inject(Op::remove, SecretStore::interactionNotAllowed);
                sharing->revoke();
                executor.runUntilIdle();
                // The injected failure is lifted once revoke has run, so only that one deletion
                // fails.
                secrets.inject(Op::remove, std::nullopt);
            },
            storageText },
    };
    struct Switch {
        const char* name;
        std::function<void()> flip;
        bool enabled;
        std::string detail;
        std::optional<bool> code; // none: a failed enable leaves the code as it was
    };
    const Switch switches[] = {
        { "enable",
            [&] {
                sharing->enable(true);
                executor.runUntilIdle();
                transport.last().report(platform::LinkListener::State::ready);
            },
            true, LinkServer::readyText, true },
        { "enable refused",
            [&] {
                transport.refuse = refused;
                sharing->enable(false);
                transport.refuse.reset();
            },
            false, refused, std::nullopt },
        { "revoke", [&] { sharing->revoke(); }, false, LinkServer::offText, false },
        { "revoke, key kept",
            [&] {
                secrets.inject(Op::remove, SecretStore::interactionNotAllowed);
                sharing->revoke();
                executor.runUntilIdle();
                secrets.inject(Op::remove, std::nullopt);
            },
            false, storageText, false },
    };
    for (const Before& before : befores) {
        for (const Switch& flip : switches) {
            SCOPED_TRACE(std::string(before.name) + ", then " + flip.name);
            make(false);
            before.reach();
            // Drain before asserting, so queued server reports have arrived.
            executor.runUntilIdle();
            ASSERT_EQ(sharing->detail.get(), before.detail);
            ASSERT_EQ(sharing->enabled.get(), before.enabled);
            // A failed enable leaves the code as it was, so the expected code falls back to
            // whether one was present before the switch.
            const bool codeBefore = sharing->code.get().has_value();
            flip.flip();
            executor.runUntilIdle();
            EXPECT_EQ(sharing->enabled.get(), flip.enabled);
            EXPECT_EQ(sharing->detail.get(), flip.detail);
            EXPECT_EQ(sharing->code.get().has_value(), flip.code.value_or(codeBefore));
        }
    }
}

TEST_F(MacSharingTest, PhonesGetOnlyValidDays)
{
    make();
    sharing->enable(false);
    executor.runUntilIdle();
    auto phone = readyPhone();

    sharing->publish(day());
    executor.runUntilIdle();
    // The phone's last line decodes to exactly the snapshot MacSharing::snapshot builds for the
    // same activity at the fake clock time, with capturedAt equal to noon in milliseconds.
    const LinkSnapshot sent = base::decodeJsonText<LinkSnapshot>(phone->sent.back());
    EXPECT_EQ(sent, MacSharing::snapshot(day(), base::WallTime(std::chrono::seconds(1772377200))));
    EXPECT_EQ(sent.day, "2026-03-01");
    EXPECT_EQ(sent.timezone, "America/Sao_Paulo");
    EXPECT_EQ(sent.capturedAt, noon * 1000);
    phone->finishSend();

    Activity cline = day();
    cline.clients.push_back({ "cline", true });
    sharing->publish(cline);
    executor.runUntilIdle();
    // An activity with an unlisted client fails validation, so the phone receives the unavailable
    // line in its place.
    EXPECT_EQ(phone->sent.back(), unavailable);
}

TEST_F(MacSharingTest, ADayPublishedBeforeTheLinkStartsReachesPhonesAsItWasThen)
{
    make();
    sharing->publish(day());
    // The clock moves between publish and the phone connecting, yet the snapshot delivered on
    // connect still has capturedAt at noon, the time of publish.
    executor.advance(20);
    sharing->enable(false);
    executor.runUntilIdle();
    auto phone = readyPhone();

    const LinkSnapshot sent = base::decodeJsonText<LinkSnapshot>(phone->sent.front());
    EXPECT_EQ(sent, MacSharing::snapshot(day(), base::WallTime(std::chrono::seconds(1772377200))));
    EXPECT_EQ(sent.capturedAt, noon * 1000);
}

// The day sent to phones is the local calendar date: it turns at midnight west and east of UTC, and
// the last days of December belong to their own year.
TEST(MacSharingSnapshot, TheDayIsTheLocalDateInEveryZone)
{
    using test::utcTime;
    // Rows sit on either side of local midnight, one second apart: in America/Sao_Paulo 02:59:59
    // UTC on the 16th is still the 15th and 03:00 is the 16th; in Europe/Berlin 22:59:59 UTC on
    // the 15th is the 15th and 23:00 is already the 16th.
    const test::ZonedDay rows[] = {
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 2, 59, 59), "2026-12-15" },
        { "America/Sao_Paulo", utcTime(2026, 12, 16, 3), "2026-12-16" },
        { "America/Sao_Paulo", utcTime(2026, 12, 31, 15), "2026-12-31" },
        { "Europe/Berlin", utcTime(2026, 12, 15, 22, 59, 59), "2026-12-15" },
        { "Europe/Berlin", utcTime(2026, 12, 15, 23), "2026-12-16" },
        { "Europe/Berlin", utcTime(2026, 3, 29, 22), "2026-03-30" },
        { "Europe/Berlin", utcTime(2026, 12, 29, 12), "2026-12-29" },
    };
    for (const test::ZonedDay& row : rows) {
        // Sets the process time zone to the row's zone while this row runs.
        const test::TimeZoneScope zone(row.zone);
        const LinkSnapshot snapshot = MacSharing::snapshot(day(), row.time);
        // On failure the message prints the row's local time, which shows which side of midnight
        // was expected.
        EXPECT_EQ(snapshot.day, row.day)
            << row.zone << " " << base::formatLocal(row.time, "yyyy-MM-dd HH:mm:ss");
        EXPECT_EQ(snapshot.timezone, row.zone);
    }
}

TEST(MacSharingSnapshot, TokenTotalOnlyWhenMeasured)
{
    using Source = TokenSummary::Source;
    struct Case {
        const char* name;
        std::optional<TokenSummary> tokens;
        std::optional<double> total;
        bool partial;
    };
    // An enabled summary with its source on, checked and ok gives 900. Warnings keep the total but
    // set partial. A summary that is off while scanning, or a status of unavailable, drops the
    // total and sets partial. A source never checked drops the total without partial, and a
    // disabled source yields neither a total nor partial.
    const Case cases[] = {
        { "no summary", std::nullopt, std::nullopt, false },
        { "measured", TokenSummary { true, 900, { Source { true, 1.0, "ok", 0 } } }, 900, false },
        { "summary off, source scanning",
            TokenSummary { false, 900, { Source { true, 1.0, "scanning", 0 } } }, std::nullopt, true },
        { "checked but unavailable", TokenSummary { true, 900, { Source { true, 1.0, "unavailable", 0 } } },
            std::nullopt, true },
        { "never checked", TokenSummary { true, 900, { Source { true, std::nullopt, "ok", 0 } } },
            std::nullopt, false },
        { "warnings", TokenSummary { true, 900, { Source { true, 1.0, "ok", 2 } } }, 900, true },
        { "disabled source ignored", TokenSummary { true, 900, { Source { false, 1.0, "ok", 5 } } },
            std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Activity activity = day();
        activity.tokens = c.tokens;
        // A default WallTime is enough here, since only the token fields are checked.
        const LinkSnapshot snapshot = MacSharing::snapshot(activity, base::WallTime {});
        EXPECT_EQ(snapshot.tokens, c.total);
        EXPECT_EQ(snapshot.tokensPartial, c.partial);
    }
}

} // namespace
} // namespace nocturo
