#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpTransport.h"

namespace nocturo::test {

// One request as the fake service received it. The path excludes the query; the query is
// absent when the target had no "?" and empty when it had one with nothing after it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::optional<std::string> query;
    platform::HttpHeaders headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const
    {
        return platform::findHeader(headers, name);
    }
    // The headers without those the HTTP stack adds by itself (Host, Connection, Content-Length,
    // Accept-Encoding, Accept-Language, User-Agent): what the client chose to send, in order.
    platform::HttpHeaders chosenHeaders() const;
    // Percent-decoded value of the first query item of that name.
    std::optional<std::string> queryItem(std::string_view name) const;
    // Percent-decoded value of the first pair of a form-encoded body.
    std::optional<std::string> formItem(std::string_view name) const;
};

struct ScriptedReply {
    int status = 200;
    platform::HttpHeaders headers;
    std::string body;
    // The reply is held back this long before it is written (a stalled peer).
    std::chrono::milliseconds delay { 0 };
    // Off leaves out the Date header that every reply otherwise carries.
    bool sendDate = true;
    // When set, writes the whole reply in its own way instead (a misbehaving peer) and then closes the
    // connection: `write` sends bytes and says false once the client is gone, `pause` waits and says
    // false once the service stops.
    std::function<void(const std::function<bool(std::string_view)>& write,
        const std::function<bool(std::chrono::milliseconds)>& pause)>
        raw;
};

// A throw-away certificate authority made at first use; its private key never leaves the process.
struct TestAuthority {
    std::string caPem;
    static const TestAuthority& shared();
};

// The service's web endpoint, authentication backend and API endpoint on one loopback port,
// served from threads of its own so it answers whatever the test's event loop is doing.
//
// Built-in behaviour, overridden per request by scripted replies:
//   GET  /api/account/config           usable config naming this server and publishableKey
//   GET  /oauth/authorize              302 to redirect_uri with a fresh code and the state
//   POST /auth/v1/oauth/token          authorization_code (PKCE S256 checked) or refresh_token (rotated)
//   POST /auth/v1/logout               204 with a known bearer token, else 401
//   /v1/...                            good replies; a bearer token the server issued is required
class FakeService {
public:
    struct Options {
        bool tls = true;
        std::string publishableKey = "test-publishable-key";
        std::string email = "pip@example.com";
        std::string brandHost = "nocturo.example";
        std::string keyVendor = "noc";
        double expiresIn = 3600;
        // The loopback port to listen on; 0 takes a free one.
        std::uint16_t port = 0;
        // Told of every request as it arrives, on the service's own thread.
        std::function<void(const RecordedRequest&)> onRequest;
    };

    FakeService();
    explicit FakeService(Options options);
    ~FakeService();

    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    void stop();

    std::uint16_t port() const;
    // "https://127.0.0.1:<port>" (or http:// without TLS), no trailing slash.
    std::string baseUrl() const;
    std::string url(std::string_view path) const { return baseUrl() + std::string(path); }

    // The next request to method + path gets this reply; several queue up in order.
    void enqueue(std::string method, std::string path, ScriptedReply reply);
    // Every request to method + path gets this reply until cleared.
    void always(std::string method, std::string path, ScriptedReply reply);
    void clearScripts();

    std::vector<RecordedRequest> requests() const;
    // Connections the client has not closed yet (as far as the service has noticed).
    std::size_t openConnections() const;
    std::vector<RecordedRequest> requestsTo(std::string_view method, std::string_view path) const;
    void clearRequests();

    // A refresh token as if a browser sign-in had happened earlier (a saved sign-in).
    std::string issueRefreshToken(std::optional<std::string> email = std::nullopt);
    bool refreshTokenValid(const std::string& token) const;
    // Access tokens issued so far stop working (the next call gets 401).
    void revokeAccessTokens();
    // Refresh tokens issued so far stop working (the next refresh gets 400).
    void revokeRefreshTokens();
    // The e-mail that the next browser sign-in or issued token belongs to.
    void setEmail(std::string email);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace nocturo::test
