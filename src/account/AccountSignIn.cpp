// The browser sign-in flow of Account: PKCE authorization code through the user's browser.

#include "account/Account.h"
#include "account/AccountError.h"

namespace nocturo {

namespace {

constexpr const char* callbackScheme = "duskward";

// What a browser session that ended without a callback means to the user.
AccountError browserFailure(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const platform::BrowserSessionError& e) {
        if (e.code() == platform::BrowserSessionError::Code::canceledLogin) {
            return AccountError(AccountError::cancelled);
        }
    } catch (const AccountError& e) {
        return e;
    } catch (...) {
        // Any other failure is the one below.
    }
    return AccountError(AccountError::browserUnavailable);
}

// Built outside the coroutine: g++ 12 cannot keep a braced list's array in a coroutine frame.
Account::Pairs codePairs(const std::string& code, const std::string& verifier, const BuildSettings& settings)
{
    return {
        { "grant_type", "authorization_code" },
        { "code", code },
        { "redirect_uri", std::string(BrowserSignIn::redirectUri) },
        { "client_id", settings.clientId },
        { "code_verifier", verifier },
    };
}

} // namespace

async::Task<void> Account::signIn()
{
    if (busy.get()) {
        co_return;
    }
    busy = true;
    problem = std::nullopt;
    try {
        // Fails early on a missing or broken configuration, and fills the cache for the token request.
        co_await projectConfig();
        const auto request
            = BrowserSignIn::request(BrowserSignIn::random(32), BrowserSignIn::random(16), settings_);
        const base::Url callback = co_await openBrowser(request.url);
        const std::string code = BrowserSignIn::code(callback, request.state);
        const Grant grant
            = co_await token("authorization_code", codePairs(code, request.verifier, settings_));
        if (!grant.refresh_token || grant.refresh_token->empty()) {
            throw AccountError(AccountError::unsupported);
        }
        generation_ += 1;
        std::string shown = "Signed in";
        if (grant.user && grant.user->email) {
            shown = *grant.user->email;
        } else if (auto fromToken = BrowserSignIn::email(grant.access_token)) {
            shown = std::move(*fromToken);
        }
        keep(grant, std::move(shown));
        if (onSessionChange) {
            onSessionChange();
        }
        if (onSignedIn) {
            onSignedIn();
        }
    } catch (...) {
        const AccountError error = AccountError::from(std::current_exception());
        if (error.kind() == AccountError::cancelled) {
            problem = std::nullopt;
        } else {
            problem = error.message(settings_);
        }
    }
    busy = false;
}

async::Task<base::Url> Account::openBrowser(base::Url url)
{
    // `url` lives in this frame until the callback settles.
    auto open = [this, &url](async::Continuation<base::Url> done) -> async::CancelFunction {
        waiting_ = std::move(done);
        if (!anchor_) {
            anchor_ = std::make_unique<SignInAnchor>();
        }
        if (browserSessions) {
            // The session is ours and drops its completion when destroyed, so `this` outlives it.
            browser_ = browserSessions(url.text(), callbackScheme,
                [this](std::optional<std::string> callback, std::exception_ptr error) {
                    std::optional<base::Url> parsed;
                    if (callback) {
                        parsed = base::Url::parse(*callback);
                        if (!parsed) {
                            error = std::make_exception_ptr(AccountError(AccountError::signInExpired));
                        }
                    }
                    finishBrowser(std::move(parsed), error);
                });
        }
        if (!browser_ || !browser_->start()) {
            finishBrowser(
                std::nullopt, std::make_exception_ptr(AccountError(AccountError::browserUnavailable)));
        } else if (waiting_) {
            // Counts while the computer sleeps: the web sign-in it waits for does too.
            browserDeadline_ = executor_.after(browserWaitSeconds, async::Clock::continuous, [this] {
                browserDeadline_.reset();
                cancelSignIn();
            });
        }
        // A sign-in task cancelled while the browser is open ends like the Cancel button.
        return [this] { cancelSignIn(); };
    };
    base::Url callback = co_await async::awaitCallback<base::Url>(open);
    co_return callback;
}

void Account::finishBrowser(std::optional<base::Url> url, std::exception_ptr error)
{
    if (!waiting_) {
        return;
    }
    auto done = std::move(*waiting_);
    waiting_.reset();
    if (browserDeadline_) {
        executor_.cancel(*browserDeadline_);
        browserDeadline_.reset();
    }
    // Destroyed on return: this may run inside the session's own completion.
    auto session = std::move(browser_);
    if (url) {
        done.resume(std::move(*url));
    } else {
        done.fail(std::make_exception_ptr(browserFailure(error)));
    }
}

void Account::cancelSignIn()
{
    if (browser_) {
        browser_->cancel();
    }
    finishBrowser(std::nullopt, std::make_exception_ptr(AccountError(AccountError::cancelled)));
}

} // namespace nocturo
