#pragma once

// Shared pieces of the Account tests: running a task to its outcome, the replies of the
// authentication backend, and a fixture with a scripted transport, an in-memory store and virtual time.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/Account.h"
#include "account/AccountError.h"
#include "account/TestSettings.h"
#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "base/Json.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedHttpTransport.h"

namespace nocturo::test {

// What a task ended with, filled in as it ends.
template <class T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::optional<AccountError> error;
    bool done = false;
    async::TaskHandle handle;
};

template <class T> async::Task<void> capture(async::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace();
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = AccountError::from(std::current_exception());
    }
    out->done = true;
}

// Starts `task` as a task of its own (it runs on a later turn of the current executor).
template <class T> std::shared_ptr<Outcome<T>> start(async::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    out->handle = async::spawn(capture<T>(std::move(task), out));
    return out;
}

// The same task with its value dropped, for tables of calls of different result types.
template <class T> async::Task<void> discard(async::Task<T> task)
{
    co_await std::move(task);
}

// Starts `task` and turns the manual loop until nothing is left to run.
template <class T> Outcome<T> runUntilIdle(async::ManualExecutor& executor, async::Task<T> task)
{
    auto outcome = start(std::move(task));
    executor.runUntilIdle();
    return *outcome;
}

inline std::string configBody(const std::string& backend, const std::string& key = "pk")
{
    base::Json body = base::Json::object();
    body["configured"] = true;
    body["url"] = backend;
    body["publishableKey"] = key;
    return base::encodeJson(body);
}

inline std::string grantBody(const std::string& access, std::optional<std::string> refresh = std::nullopt,
    double expiresIn = 3600, std::optional<std::string> email = std::nullopt)
{
    base::Json body = base::Json::object();
    body["access_token"] = access;
    if (refresh) {
        body["refresh_token"] = *refresh;
    }
    body["expires_in"] = expiresIn;
    if (email) {
        body["user"] = base::Json::object();
        body["user"]["email"] = *email;
    }
    return base::encodeJson(body);
}

// The authentication backend that configBody() announces in these tests.
inline constexpr const char* backend = "https://auth.nocturo.test";

class ScriptedAccountTest : public ::testing::Test {
protected:
    void saveSignIn(
        std::string email, std::string refresh, std::optional<std::string> client = testSettings().clientId)
    {
        AccountKeychain::save(store, { std::move(email), std::move(refresh), std::move(client) });
    }
    std::optional<AccountKeychain::Stored> saved() { return AccountKeychain::load(store); }

    std::unique_ptr<Account> make(bool restore = true)
    {
        return std::make_unique<Account>(executor, http, store, testSettings(), restore);
    }

    template <class T> Outcome<T> run(async::Task<T> task)
    {
        Outcome<T> outcome = runUntilIdle(executor, std::move(task));
        EXPECT_TRUE(outcome.done);
        return outcome;
    }

    void replyConfig() { http.enqueue(ScriptedHttpTransport::reply(200, configBody(backend))); }
    void replyGrant(std::string access, std::optional<std::string> refresh, double expiresIn = 3600,
        std::optional<std::string> email = std::nullopt)
    {
        http.enqueue(ScriptedHttpTransport::reply(200, grantBody(access, refresh, expiresIn, email)));
    }

    // Signed in as pip@example.com with refresh token "r2" and access token "a1" for `lifetime` seconds.
    std::unique_ptr<Account> signedIn(double lifetime = 3600, bool restore = true)
    {
        std::unique_ptr<Account> account;
        if (restore) {
            saveSignIn("pip@example.com", "r1");
            account = make();
        } else {
            account = make(false);
            account->keep(Account::Grant::decode(grantBody("a0", "r1")), "pip@example.com");
        }
        replyConfig();
        replyGrant("a1", "r2", lifetime);
        EXPECT_THAT(run(account->accessToken(true)).value, ::testing::Optional(std::string("a1")));
        return account;
    }

    const platform::HttpRequest& last() { return http.requests().back(); }
    std::optional<std::string> form(const platform::HttpRequest& request, std::string_view name)
    {
        const auto url = base::Url::parse("x:?" + request.body.value_or(""));
        return url->queryValue(name);
    }

    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    ScriptedHttpTransport http { executor };
    InMemorySecretStore store;
};

} // namespace nocturo::test
