// Browser sign-in end to end: a scripted browser follows the authorize page of the fake service, and
// its redirect comes back through the real forwarder program and the private callback socket. The
// session lands in the real Secret Service of scripts/with-test-services.

#include <QProcess>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/Account.h"
#include "account/AccountHarness.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/XdgBrowserSession.h"
#include "platform/posix/CallbackSocket.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtHttpTransport.h"
#include "support/FakeService.h"
#include "support/LocalSocketClient.h"
#include "support/QtLoop.h"

namespace nocturo {
namespace {

// What a local program other than the forwarder might write to the socket first.
void writeGarbage()
{
    const auto path = platform::CallbackSocket::path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(test::sendWithoutWaiting(*path, "not a url\n"));
    EXPECT_TRUE(test::sendWithoutWaiting(*path, "https://evil.example/cb?code=x\n"));
    EXPECT_TRUE(test::sendWithoutWaiting(*path, "duskward://" + std::string(256 * 1024, 'a') + "\n"));
}

class AccountBrowserSignInTest : public ::testing::Test {
protected:
    void SetUp() override { store.remove(AccountKeychain::base()); }
    void TearDown() override { store.remove(AccountKeychain::base()); }

    BuildSettings settings() const
    {
        return { service.baseUrl(), service.baseUrl(), "nocturo.example", "https://api.duskward.test",
            testSettings().clientId, "noc" };
    }

    // The scripted browser: loads the page, reads the redirect and lets the desktop's handler run.
    bool browse(const std::string& url)
    {
        platform::HttpRequest request;
        request.url = url;
        transport.start(std::move(request), [this](platform::HttpOutcome outcome) {
            ASSERT_TRUE(outcome.ok());
            ASSERT_EQ(outcome.reply->status, 302);
            const auto location = outcome.reply->header("Location");
            ASSERT_TRUE(location);
            writeGarbage();
            forwarder.start(NOCTURO_CALLBACK_FORWARDER, { QString::fromStdString(*location) });
        });
        return true;
    }

    test::FakeService service;
    platform::QtExecutor executor;
    async::ExecutorScope scope { executor };
    platform::QtHttpTransport transport { { false, { test::TestAuthority::shared().caPem } } };
    platform::LibsecretStore store;
    QProcess forwarder;
};

TEST_F(AccountBrowserSignInTest, SignsInThroughTheForwarderAndKeepsTheSession)
{
    Account account(executor, transport, store, settings(), true);
    account.browserSessions = platform::XdgBrowserSession::factory(
        { [this](const std::string& url) { return browse(url); }, {} });
    std::vector<std::string> calls;
    account.onSessionChange = [&] { calls.push_back("sessionChange"); };
    account.onSignedIn = [&] { calls.push_back("signedIn"); };

    auto signIn = test::start(account.signIn());
    ASSERT_TRUE(test::spinUntil([&] { return signIn->done; }, 20000));
    forwarder.waitForFinished(5000);
    EXPECT_EQ(forwarder.exitCode(), 0);

    EXPECT_EQ(account.problem.get(), std::nullopt);
    EXPECT_FALSE(account.busy.get());
    EXPECT_EQ(account.email.get(), "pip@example.com");
    EXPECT_EQ(account.generation(), 1);
    EXPECT_EQ(calls, (std::vector<std::string> { "sessionChange", "signedIn" }));
    const auto saved = AccountKeychain::load(store);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->email, "pip@example.com");
    EXPECT_TRUE(service.refreshTokenValid(saved->refreshToken));

    // The backend saw the verifier whose challenge the authorize page was given.
    const auto authorize = service.requestsTo("GET", "/oauth/authorize");
    const auto exchange = service.requestsTo("POST", "/auth/v1/oauth/token");
    ASSERT_EQ(authorize.size(), 1u);
    ASSERT_EQ(exchange.size(), 1u);
    const auto verifier = exchange[0].formItem("code_verifier");
    ASSERT_TRUE(verifier);
    EXPECT_EQ(BrowserSignIn::challenge(*verifier), authorize[0].queryItem("code_challenge"));
    EXPECT_EQ(authorize[0].queryItem("code_challenge_method"), "S256");

    // The socket is gone once the sign-in has its answer.
    EXPECT_FALSE(std::filesystem::exists(*platform::CallbackSocket::path()));
}

} // namespace
} // namespace nocturo
