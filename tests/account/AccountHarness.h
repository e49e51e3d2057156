#pragma once

// Shared pieces of the Account tests: running a task to its outcome, and the replies of the
// authentication backend.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "account/Account.h"
#include "account/AccountError.h"
#include "async/Spawn.h"
#include "base/Json.h"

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

} // namespace nocturo::test
