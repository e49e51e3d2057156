#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "account/BuildSettings.h"

namespace nocturo {

// Every failure of sign-in and of a service call, each with the sentence the user sees.
class AccountError : public std::exception {
public:
    enum Kind {
        rateLimited,
        cancelled,
        signInExpired,
        browserUnavailable,
        tooManyAttempts,
        notConfigured,
        signedOut,
        sessionRejected,
        passLimit,
        deviceLimit,
        inviteRequired,
        inviteInvalid,
        inviteLimit,
        inviteUsed,
        unavailable,
        unsupported,
        accountChanged,
    };

    // `seconds` is kept only for rateLimited, so equality stays "same case (and same wait)".
    AccountError(Kind kind, double seconds = 0);

    Kind kind() const { return kind_; }
    double seconds() const { return seconds_; }

    std::string message(const BuildSettings& settings = BuildSettings::current()) const;
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const AccountError& other) const
    {
        return kind_ == other.kind_ && seconds_ == other.seconds_;
    }

    // A failed reply of the service's API endpoint.
    static AccountError api(int status, std::string_view body, std::optional<std::string_view> retryAfter);
    // A failed reply of the authentication backend's token endpoint for `grant`.
    static AccountError auth(int status, std::string_view body, std::string_view grant);
    // The wait, in seconds, that a "Retry-After" header value asks for: 1 to 600, else 60.
    static double retryAfter(std::optional<std::string_view> value);

    // The error to report for whatever was thrown: anything that is not an AccountError is `unavailable`.
    static AccountError from(std::exception_ptr error);

private:
    Kind kind_;
    double seconds_;
    std::string message_;
};

} // namespace nocturo
