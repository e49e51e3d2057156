#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nocturo::platform {

// Why a browser session ended without a callback URL.
class BrowserSessionError : public std::exception {
public:
    enum class Code {
        canceledLogin = 1, // the user closed the page, or cancel() was called
        failed = 2, // the session could not go on (no browser, no callback channel)
    };

    explicit BrowserSessionError(Code code)
        : code_(code)
    {
    }
    Code code() const { return code_; }
    const char* what() const noexcept override
    {
        return code_ == Code::canceledLogin ? "browser sign-in cancelled" : "browser sign-in failed";
    }

private:
    Code code_;
};

// One sign-in in the user's own browser: opens a page and waits for the first callback URL of one
// custom scheme. The completion runs on the main thread, on a later turn than the call that caused it,
// at most once: with the callback URL and no error, or with no URL and an error (usually a
// BrowserSessionError). Destroying the session drops a completion that has not run yet.
class BrowserSession {
public:
    using Completion = std::function<void(std::optional<std::string> callbackUrl, std::exception_ptr error)>;

    virtual ~BrowserSession() = default;

    // Opens the page. False when the session could not start; the completion is then never called.
    virtual bool start() = 0;
    // Ends a started session: the completion follows with BrowserSessionError::Code::canceledLogin
    // unless it has already run.
    virtual void cancel() = 0;
};

// Makes one session for an authorize page and a callback scheme (e.g. "duskward").
using BrowserSessionFactory = std::function<std::unique_ptr<BrowserSession>(
    std::string url, std::string callbackScheme, BrowserSession::Completion completion)>;

} // namespace nocturo::platform
