// The feed's start against a real keyring that is slow to answer, as one still starting with the
// session is: a keyring daemon on a bus of the test's own, stopped or busy for 3 s while the feed starts.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "account/AccountKeychain.h"
#include "account/TestSettings.h"
#include "companion/Feed.h"
#include "platform/MemoryDefaults.h"
#include "platform/QtLoop.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtHttpTransport.h"
#include "support/FakeDesktop.h"
#include "support/FakeService.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"

namespace nocturo {
namespace {

const std::string localDay = R"({"minutes":12,"limit":90,"stage":"pet","clients":[],"enabled":true})";

class FeedKeyring : public testing::TestWithParam<test::Slowness> { };

INSTANTIATE_TEST_SUITE_P(Keyring, FeedKeyring, testing::Values(test::Slowness::stopped, test::Slowness::busy),
    testing::PrintToStringParamName());

TEST_P(FeedKeyring, AKeyringAnsweringAfterThreeSecondsGivesTheFirstPollTheSavedSignIn)
{
    test::PrivateBus bus(SECRET_STORE_PROBE);
    ASSERT_TRUE(bus.startKeyring());
    // Set before this process first talks to the session bus (GLib keeps its first connection).
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());

    test::FakeService service;
    test::FakeService loopback { test::FakeService::Options { .tls = false } };
    loopback.always(
        "GET", "/api/activity", { 200, { { "Content-Type", "application/json" } }, localDay, {} });
    const BuildSettings settings { service.baseUrl(), service.baseUrl(), "nocturo.example",
        "https://api.duskward.test", testSettings().clientId, "noc" };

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

} // namespace
} // namespace nocturo
