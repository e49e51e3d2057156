// The feed's start against a real keyring that is slow to answer, as one still starting with the
// session is: a keyring daemon on a bus of the test's own, stopped or busy for 3 s while the feed starts;
// and against one that is locked at the start and unlocked later, as at a login.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "account/AccountKeychain.h"
#include "account/TestSettings.h"
#include "companion/Feed.h"
#include "link/FakeLinkTransport.h"
#include "link/LinkError.h"
#include "link/LinkKeychain.h"
#include "platform/MemoryDefaults.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtHttpTransport.h"
#include "support/FakeDesktop.h"
#include "support/FakeService.h"
#include "support/PrivateBus.h"
#include "support/QtLoop.h"
#include "support/ScopedEnv.h"

namespace nocturo {
namespace {

const std::string localDay = R"({"minutes":12,"limit":90,"stage":"pet","clients":[],"enabled":true})";

// A keyring on a bus of the test's own, the service and the loopback day.
struct Services {
    test::PrivateBus bus { SECRET_STORE_PROBE };
    // Set before this process first talks to the session bus (GLib keeps its first connection).
    test::ScopedEnv address { "DBUS_SESSION_BUS_ADDRESS", bus.address() };
    test::FakeService service;
    test::FakeService loopback { test::FakeService::Options { .tls = false } };
    BuildSettings settings { service.baseUrl(), service.baseUrl(), "nocturo.example",
        "https://api.duskward.test", testSettings().clientId, "noc" };
    bool keyring = bus.startKeyring();

    Services()
    {
        loopback.always(
            "GET", "/api/activity", { 200, { { "Content-Type", "application/json" } }, localDay, {} });
    }
};

class FeedKeyring : public testing::TestWithParam<test::Slowness> { };

INSTANTIATE_TEST_SUITE_P(Keyring, FeedKeyring, testing::Values(test::Slowness::stopped, test::Slowness::busy),
    testing::PrintToStringParamName());

TEST_P(FeedKeyring, AKeyringAnsweringAfterThreeSecondsGivesTheFirstPollTheSavedSignIn)
{
    Services services;
    ASSERT_TRUE(services.keyring);
    auto& [bus, address, service, loopback, settings, keyring] = services;

    platform::LibsecretStore store;
    const std::string saved = service.issueRefreshToken("late@example.com");
    AccountKeychain::save(store, { "late@example.com", saved, settings.clientId });
    ASSERT_TRUE(bus.slowKeyring(GetParam()));

    auto executor = std::make_unique<platform::QtExecutor>();
    async::ExecutorScope scope { *executor };
    async::NotificationCenter center { executor.get() };
    platform::MemoryDefaults defaults { &center };
    platform::QtHttpTransport transport { { false, { test::TestAuthority::shared().caPem } } };
    test::FakeNotifications notifications;
    test::RecordingWorkspace workspace;
    auto account = std::make_unique<Account>(*executor, transport, store, settings, true);
    EXPECT_TRUE(account->restoring());
    auto feed = std::make_unique<Feed>(Feed::Services { *executor, defaults, transport, store, notifications,
                                           workspace, center, loopback.port() },
        nullptr, std::move(account), true);

    // The keyring answers after 3 s, within the store's own time limit: until then nothing is read,
    // and then the first request goes to the service, never to the loopback endpoint.
    QElapsedTimer clock;
    clock.start();
    bool resumed = false;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            if (!resumed && clock.elapsed() >= 3000) {
                EXPECT_TRUE(feed->account().restoring());
                EXPECT_FALSE(feed->checked.get());
                EXPECT_TRUE(service.requests().empty());
                bus.resumeKeyring();
                resumed = true;
            }
            return feed->source.get() == Feed::Source::synced;
        },
        20000));
    EXPECT_TRUE(loopback.requestsTo("GET", "/api/activity").empty());
    EXPECT_FALSE(feed->account().restoring());
    EXPECT_EQ(feed->account().email.get(), "late@example.com");
    EXPECT_TRUE(feed->activity.get());
    // Taken up as at creation, not as a later sign-in that would reset the models.
    EXPECT_EQ(feed->account().generation(), 0);
    // Nothing lost: the item now holds the token the refresh rotated to, which the service honours.
    const auto kept = AccountKeychain::load(store);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->email, "late@example.com");
    EXPECT_NE(kept->refreshToken, saved);
    EXPECT_TRUE(service.refreshTokenValid(kept->refreshToken));

    executor.reset();
    feed.reset();
}

// Locked at the start, the keyring can tell nothing: the day is read signed out and the link stays off.
// Once it is unlocked, the saved sign-in is taken up and the link comes on under its saved key, without
// a restart.
TEST(FeedLockedKeyring, UnlockingTheKeyringBringsTheSavedSignInAndTheLink)
{
    Services services;
    ASSERT_TRUE(services.keyring);
    auto& [bus, address, service, loopback, settings, keyring] = services;

    platform::LibsecretStore store;
    AccountKeychain::save(
        store, { "locked@example.com", service.issueRefreshToken("locked@example.com"), settings.clientId });
    const LinkCredential key = LinkCredential::generate();
    LinkKeychain::save(store, key, LinkKeychain::macRole);
    ASSERT_TRUE(bus.lockKeyring());

    auto executor = std::make_unique<platform::QtExecutor>();
    async::ExecutorScope scope { *executor };
    async::NotificationCenter center { executor.get() };
    platform::MemoryDefaults defaults { &center };
    defaults.setBoolean(MacSharing::enabledKey, true);
    platform::QtHttpTransport transport { { false, { test::TestAuthority::shared().caPem } } };
    test::FakeNotifications notifications;
    test::RecordingWorkspace workspace;
    test::FakeLinkTransport link { *executor };
    auto feed = std::make_unique<Feed>(Feed::Services { *executor, defaults, transport, store, notifications,
                                           workspace, center, loopback.port(), &link },
        nullptr, std::make_unique<Account>(*executor, transport, store, settings, true), true);

    const std::string refused = LinkError(LinkError::storage).what();
    ASSERT_TRUE(test::spinUntil([&] {
        return feed->checked.get() && !feed->account().restoring() && feed->sharing().detail.get() == refused;
    }));
    EXPECT_EQ(feed->source.get(), Feed::Source::local);
    EXPECT_FALSE(feed->account().email.get());
    EXPECT_FALSE(feed->sharing().enabled.get());

    ASSERT_TRUE(bus.unlockKeyring());
    ASSERT_TRUE(test::spinUntil(
        [&] { return feed->source.get() == Feed::Source::synced && feed->sharing().enabled.get(); }));
    EXPECT_EQ(feed->account().email.get(), "locked@example.com");
    EXPECT_TRUE(feed->activity.get());
    ASSERT_TRUE(feed->sharing().credential());
    EXPECT_EQ(feed->sharing().credential()->pairingCode(), key.pairingCode());

    // The link's server lets go of its transport's queue on its way out.
    feed.reset();
    executor.reset();
}

} // namespace
} // namespace nocturo
