/*
 * Provides a case-insensitive header lookup, the coroutine form of a transfer built over start(),
 * and the user-facing text for each failure.
 */
#include "platform/HttpTransport.h"

#include "async/Continuation.h"

namespace nocturo::platform {

namespace {

char lowerAscii(char c)
{
    // Only A to Z are folded. Other bytes, including UTF-8, pass through unchanged, so the result
    // never depends on the locale the way std::tolower can.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Returns the first match in order: "content-type" finds "Content-Type".
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringAsciiCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

async::Task<HttpReply> HttpTransport::send(HttpRequest request)
{
    // Gives start() a completion that resumes the awaiting coroutine with the outcome, and returns
    // start's cancel function so that cancelling the task aborts the request.
    auto begin = [this, &request](async::Continuation<HttpOutcome> done) -> async::CancelFunction {
        return start(
            std::move(request), [done](HttpOutcome result) mutable { done.resume(std::move(result)); });
    };
    HttpOutcome outcome = co_await async::awaitCallback<HttpOutcome>(begin);
    if (!outcome.ok()) {
        // Only a missing reply throws; any status, 4xx and 5xx included, comes back as a normal
        // reply.
        throw HttpError(outcome.failure);
    }
    co_return std::move(*outcome.reply);
}

const char* describe(HttpFailure failure)
{
    switch (failure) {
    case HttpFailure::timedOut:
        return "timed out";
    case HttpFailure::cancelled:
        return "cancelled";
    case HttpFailure::untrusted:
        return "untrusted peer";
    case HttpFailure::connection:
        return "connection failed";
    case HttpFailure::bodyTooLarge:
        return "reply body too large";
    case HttpFailure::refused:
        return "request not allowed";
    case HttpFailure::other:
        break;
    }
    return "transfer failed";
}

} // namespace nocturo::platform
