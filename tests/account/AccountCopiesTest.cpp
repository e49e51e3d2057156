// Two running copies share one saved sign-in: each follows what the other did before it refreshes.
// The same cases run over the in-memory store and, under the test services, the real Secret Service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/AccountHarness.h"
#include "support/ScriptedHttpTransport.h"
#ifdef NOCTURO_REAL_SECRET_STORE
#include <glib.h>

#include "platform/linux/LibsecretStore.h"
#endif

namespace nocturo::test {
namespace {

using ::testing::Optional;

// Each copy's view of the store: one shared object in memory, two clients of the Secret Service.
struct Stores {
    std::shared_ptr<platform::SecretStore> here;
    std::shared_ptr<platform::SecretStore> there;
};

Stores makeStores()
{
#ifdef NOCTURO_REAL_SECRET_STORE
    return { std::make_shared<platform::LibsecretStore>(), std::make_shared<platform::LibsecretStore>() };
#else
    auto shared = std::make_shared<InMemorySecretStore>();
    return { shared, shared };
#endif
}

// Signs both copies in from one saved sign-in ("pip@example.com", "r1") without a token yet.
class AccountCopiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stores.here->remove(AccountKeychain::base());
        AccountKeychain::save(*stores.here, { "pip@example.com", "r1", testSettings().clientId });
        here = std::make_unique<Account>(executor, hereHttp, *stores.here, testSettings(), true);
        there = std::make_unique<Account>(executor, thereHttp, *stores.there, testSettings(), true);
#ifdef NOCTURO_REAL_SECRET_STORE
        // The Secret Service answers the restore on GLib's main context, which nothing else runs here.
        while (here->restoring() || there->restoring()) {
            g_main_context_iteration(nullptr, TRUE);
        }
#endif
        here->onSessionChange = [this] { ++changes; };
        hereHttp.enqueue(ScriptedHttpTransport::reply(200, configBody(backend)));
        thereHttp.enqueue(ScriptedHttpTransport::reply(200, configBody(backend)));
    }
    void TearDown() override
    {
        stores.here->remove(AccountKeychain::base());
    }

    template <class T> Outcome<T> run(async::Task<T> task)
    {
        return runUntilIdle(executor, std::move(task));
    }
    std::optional<std::string> refreshSent() const
    {
        const auto url = base::Url::parse("x:?" + hereHttp.requests().back().body.value_or(""));
        return url->queryValue("refresh_token");
    }

    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    ScriptedHttpTransport hereHttp { executor };
    ScriptedHttpTransport thereHttp { executor };
    Stores stores = makeStores();
    std::unique_ptr<Account> here;
    std::unique_ptr<Account> there;
    int changes = 0;
};

TEST_F(AccountCopiesTest, AnotherCopyRotatedTheTokenOfTheSameAccount)
{
    thereHttp.enqueue(ScriptedHttpTransport::reply(200, grantBody("b1", "r2")));
    ASSERT_TRUE(run(there->accessToken()).value);

    hereHttp.enqueue(ScriptedHttpTransport::reply(200, grantBody("a1", "r3")));
    EXPECT_THAT(run(here->accessToken()).value, Optional(std::string("a1")));
    EXPECT_THAT(refreshSent(), Optional(std::string("r2")));
    EXPECT_EQ(here->generation(), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_THAT(AccountKeychain::load(*stores.here)->refreshToken, "r3");
}

TEST_F(AccountCopiesTest, AnotherCopySignedInAsSomeoneElse)
{
    there->keep(Account::Grant::decode(grantBody("b1", "bat-1")), "bat@example.com");

    EXPECT_EQ(run(here->accessToken()).error, AccountError(AccountError::accountChanged));
    EXPECT_THAT(here->email.get(), Optional(std::string("bat@example.com")));
    EXPECT_EQ(here->generation(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(hereHttp.requests().empty());

    hereHttp.enqueue(ScriptedHttpTransport::reply(200, grantBody("a1", "bat-2")));
    EXPECT_THAT(run(here->accessToken()).value, Optional(std::string("a1")));
    EXPECT_THAT(refreshSent(), Optional(std::string("bat-1")));
    EXPECT_EQ(changes, 1);
}

TEST_F(AccountCopiesTest, AnotherCopySignedOut)
{
    there->end(std::nullopt);

    EXPECT_EQ(run(here->accessToken()).error, AccountError(AccountError::signedOut));
    EXPECT_EQ(here->email.get(), std::nullopt);
    EXPECT_EQ(here->problem.get(), std::nullopt);
    EXPECT_EQ(here->generation(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(hereHttp.requests().empty());
}

} // namespace
} // namespace nocturo::test
