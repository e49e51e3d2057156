#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "async/Task.h"

namespace nocturo::platform {

// Header fields in the order they are sent or were received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// First value of a header, names compared without regard to ASCII case.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // No value sends no body; POST, PUT and PATCH then still say "Content-Length: 0".
    std::optional<std::string> body;
    // Deadline for the whole exchange, from start to the last byte of the reply.
    double timeoutSeconds = 60;
    // Longest silence while waiting for the peer; 0 means only the deadline above applies.
    double idleTimeoutSeconds = 0;
    // A reply body that grows past this fails the request with bodyTooLarge.
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    // Only https is spoken unless this is set, and then plain http only to a loopback address.
    bool allowLoopbackHttp = false;
};

struct HttpReply {
    int status = 0;
    HttpHeaders headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

enum class HttpFailure {
    timedOut,
    cancelled,
    untrusted, // TLS handshake or certificate check failed
    connection, // refused, reset, unreachable, name not found
    bodyTooLarge,
    refused, // the request was not allowed out (scheme, host), nothing was sent
    other,
};

const char* describe(HttpFailure failure);

class HttpError : public std::exception {
public:
    explicit HttpError(HttpFailure failure)
        : failure_(failure)
    {
    }
    HttpFailure failure() const { return failure_; }
    const char* what() const noexcept override { return describe(failure_); }

private:
    HttpFailure failure_;
};

// Either a reply (any status, 3xx included) or the reason there is none.
struct HttpOutcome {
    std::optional<HttpReply> reply;
    HttpFailure failure = HttpFailure::other;

    bool ok() const { return reply.has_value(); }
    static HttpOutcome of(HttpReply r) { return { std::move(r), HttpFailure::other }; }
    static HttpOutcome failed(HttpFailure f) { return { std::nullopt, f }; }
};

// Sends requests without following redirects and without cookies or caches. https requests follow the
// system's proxy settings; plain http (only ever to this computer) never goes through a proxy.
class HttpTransport {
public:
    using Completion = std::function<void(HttpOutcome)>;
    // Idempotent; does nothing once the outcome has been delivered.
    using Cancel = std::function<void()>;

    virtual ~HttpTransport() = default;

    // The completion runs on the main thread exactly once, never before start returns.
    // Cancelling delivers HttpFailure::cancelled unless the outcome was already settled.
    virtual Cancel start(HttpRequest request, Completion completion) = 0;

    // The same exchange for a task: yields the reply or throws HttpError. Cancelling the awaiting
    // task aborts the request, which then ends with HttpFailure::cancelled.
    async::Task<HttpReply> send(HttpRequest request);
};

} // namespace nocturo::platform
