/*
 * Runs a small HTTP or HTTPS server on loopback for tests, on its own threads. An accept thread
 * polls the listener and a wake pipe, and each accepted socket gets a thread that parses requests,
 * asks State::answer for a reply and writes it back. A reply comes first from a queue for the
 * method and path (each entry used once), then from a standing reply, then from built-in handlers.
 * The built-in handlers cover account config, a PKCE authorization flow, token grants with refresh
 * rotation, logout and /v1 endpoints that need a bearer token. Scripts, recorded requests, tokens
 * and the set of open sockets all live in State under one mutex, shared by test calls and server
 * threads. stop(), which the destructor also runs, shuts sockets down and wakes and joins every
 * thread before closing descriptors.
 */
#include "support/FakeService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <nlohmann/json.hpp>

#include "account/BuildSettings.h"
#include "base/Encoding.h"
#include "base/Random.h"
#include "base/Sha256.h"
#include "base/Url.h"
#include "base/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace nocturo::test {

namespace {

using Json = nlohmann::ordered_json;

// Used for setup failures such as key generation or binding the port, so a broken environment
// fails the test loudly.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("FakeService: " + what);
}

// ---- text helpers ----

// Form bodies write a space as "+"; queries keep "+" as it is.
std::string decodeItem(std::string_view text, bool plusIsSpace)
{
    std::string raw(text);
    if (plusIsSpace) {
        std::replace(raw.begin(), raw.end(), '+', ' ');
    }
    // If percent-decoding fails, the text is returned with its pluses already replaced.
    return base::percentDecode(raw).value_or(raw);
}

// Scans '&'-separated items from left to right and returns the first item whose decoded name
// matches. An item without '=' yields an empty string. For example, in "a=1&b&c=x%20y", "b" gives
// "" and "c" gives "x y".
std::optional<std::string> pairValue(std::string_view pairs, std::string_view name, bool plusIsSpace)
{
    std::size_t start = 0;
    // Uses <= so that the item after the last '&' is examined, including a trailing empty one.
    // Setting start to size + 1 ends the loop.
    while (start <= pairs.size()) {
        const std::size_t end = std::min(pairs.find('&', start), pairs.size());
        const std::string_view item = pairs.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (decodeItem(item.substr(0, eq), plusIsSpace) == name) {
            return eq == std::string_view::npos ? std::string()
                                                : decodeItem(item.substr(eq + 1), plusIsSpace);
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string base64url(std::string_view text)
{
    return base::base64UrlEncode(base::bytesOf(text));
}

// Computes the S256 code challenge of a verifier: base64url of its SHA-256. token() compares this
// with the challenge stored by authorize().
std::string s256(std::string_view verifier)
{
    return base::base64UrlEncode(base::sha256(verifier));
}

base::Bytes randomBytes(std::size_t count)
{
    auto bytes = base::randomBytes(count);
    if (!bytes) {
        fail("random bytes");
    }
    return *bytes;
}

std::string randomText(std::size_t bytes)
{
    return base::base64UrlEncode(randomBytes(bytes));
}

// Each of the count characters comes from one random byte taken modulo the alphabet size.
std::string randomFrom(std::string_view alphabet, std::size_t count)
{
    std::string out;
    for (std::uint8_t b : randomBytes(count)) {
        out += alphabet[b % alphabet.size()];
    }
    return out;
}

std::string randomUuid()
{
    const auto uuid = base::Uuid::random();
    if (!uuid) {
        fail("random bytes");
    }
    return uuid->lowercased();
}

// Formats in UTC. The 64-byte buffer holds every format used in this file.
std::string timestamp(std::time_t when, const char* format)
{
    std::tm parts {};
    gmtime_r(&when, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &parts);
    return buffer;
}

// Any status not listed gets the generic phrase "Status". The phrase is only text on the status
// line and clients do not read it.
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

ScriptedReply jsonReply(int status, const Json& body)
{
    return { status, { { "Content-Type", "application/json" } }, body.dump(), {} };
}

// ---- certificates ----

struct KeyAndCert {
    // Raw OpenSSL pointers. The only values built from them live in the process-wide Authority, so
    // they stay valid while any server uses them.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value)
{
    // The context lets values such as "hash" and "keyid:always" look up the subject and issuer
    // keys. X509_add_ext stores its own copy, so the extension is freed here.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) {
        fail("certificate extension");
    }
    X509_EXTENSION_free(ext);
}

// With no issuer, this makes a self-signed CA certificate. With an issuer, it makes a server
// certificate signed by the issuer's key.
KeyAndCert makeCertificate(const char* commonName, const KeyAndCert* issuer)
{
    KeyAndCert made;
    made.key = EVP_EC_gen("P-256");
    made.cert = X509_new();
    if (made.key == nullptr || made.cert == nullptr) {
        fail("key generation");
    }
    // The value 2 means X.509 version 3, since the field counts from zero.
    X509_set_version(made.cert, 2);
    BIGNUM* serial = BN_new();
    // A random serial of 63 bits fits in eight bytes and stays positive.
    BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(made.cert));
    BN_free(serial);
    // Valid from one hour in the past, so small clock differences between threads or processes do
    // not reject it, and for 30 days after creation.
    X509_gmtime_adj(X509_getm_notBefore(made.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made.cert), 30L * 24 * 3600);
    X509_set_pubkey(made.cert, made.key);
    X509_NAME* name = X509_get_subject_name(made.cert);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(made.cert, issuer ? X509_get_subject_name(issuer->cert) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer side of the context is the CA, or the certificate itself when self-signed. This
    // is how keyid:always finds the CA's subject key identifier.
    X509V3_set_ctx(&ctx, issuer ? issuer->cert : made.cert, made.cert, nullptr, nullptr, 0);
    addExtension(made.cert, &ctx, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        addExtension(made.cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(made.cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(made.cert, &ctx, NID_authority_key_identifier, "keyid:always");
        addExtension(made.cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(made.cert, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(made.cert, &ctx, NID_ext_key_usage, "serverAuth");
        // Also the build's own hosts, so that the commands written into the coding tools, and a build
        // whose host names lead to loopback, reach this server unchanged.
        const std::string& api = BuildSettings::current().apiEndpoint;
        const std::string& web = BuildSettings::current().webEndpoint;
        const std::string names = "IP:127.0.0.1,DNS:localhost,DNS:" + api.substr(api.find("://") + 3)
            + ",DNS:" + web.substr(web.find("://") + 3);
        addExtension(made.cert, &ctx, NID_subject_alt_name, names.c_str());
    }
    if (X509_sign(made.cert, issuer ? issuer->key : made.key, EVP_sha256()) == 0) {
        fail("certificate signing");
    }
    return made;
}

std::string pemOf(X509* cert)
{
    // BIO_get_mem_data points into the BIO, so the bytes are copied into a string before the BIO
    // is freed.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

struct Authority {
    KeyAndCert ca;
    KeyAndCert server;
    TestAuthority published;

    Authority()
    {
        // The CA is made first because the server certificate is signed with its key. Only the
        // CA's PEM is published, so tests can trust it while the server key stays inside this
        // file.
        ca = makeCertificate("Nocturo Test Authority", nullptr);
        server = makeCertificate("127.0.0.1", &ca);
        published.caPem = pemOf(ca.cert);
    }

    static const Authority& shared()
    {
        // A function-local static is built once on first use, and C++ makes that first
        // construction thread-safe. Every FakeService in the process shares the same certificates,
        // so keys are generated only once.
        static const Authority authority;
        return authority;
    }
};

// ---- one connection: plain socket or TLS ----

class Channel {
public:
    // Does not own the descriptor or the SSL object; serve() frees and closes them.
    Channel(int fd, SSL* ssl)
        : fd_(fd)
        , ssl_(ssl)
    {
    }

    // Appends up to 16 KiB. Returns false on a clean close and on any error alike, since n <= 0
    // covers both.
    bool readSome(std::string& buffer)
    {
        char chunk[16384];
        const int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk)
                           : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Loops because a send may write only part of the data. MSG_NOSIGNAL keeps a peer that hangs
    // up from raising SIGPIPE on plain sockets.
    bool writeAll(std::string_view data)
    {
        while (!data.empty()) {
            const int n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                               : static_cast<int>(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_;
};

std::string trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Carriage returns are trimmed only at the end, where a stray one from a header line could
    // remain.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

enum class ParseResult { complete, needMore, bad };

// Reads one request from the front of buffer; leaves any pipelined rest in place.
ParseResult parseRequest(std::string& buffer, RecordedRequest& out)
{
    // A request head ends at the first blank line. Without one, more than 64 KiB of buffered data
    // is rejected as bad instead of being buffered without limit.
    const std::size_t headerEnd = buffer.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        return buffer.size() > 65536 ? ParseResult::bad : ParseResult::needMore;
    }
    const std::string head = buffer.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    // In "GET /x?a=1 HTTP/1.1", sp1 follows the method and sp2 precedes the version. A line with a
    // single space has sp1 == sp2 and is rejected.
    const std::size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) {
        return ParseResult::bad;
    }
    RecordedRequest request;
    request.method = requestLine.substr(0, sp1);
    const std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    // The target splits at its first '?', so "/oauth/authorize?a=b" gives path "/oauth/authorize"
    // and query "a=b". The query stays unset when there is no '?'.
    const std::size_t q = target.find('?');
    request.path = target.substr(0, q);
    if (q != std::string::npos) {
        request.query = target.substr(q + 1);
    }
    // Walks the header lines after the request line. Any line without a colon makes the whole
    // request bad.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line
            = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return ParseResult::bad;
        }
        request.headers.emplace_back(line.substr(0, colon), trim(std::string_view(line).substr(colon + 1)));
        lineEnd = next;
    }
    // Chunked bodies are not handled, so any Transfer-Encoding header rejects the request and the
    // body length comes only from Content-Length.
    if (request.header("Transfer-Encoding")) {
        return ParseResult::bad;
    }
    std::size_t length = 0;
    if (auto value = request.header("Content-Length")) {
        length = std::stoul(*value);
    }
    const std::size_t bodyStart = headerEnd + 4;
    // On an incomplete body, the buffer is left untouched, so the next call parses the whole
    // request again after more bytes arrive.
    if (buffer.size() < bodyStart + length) {
        return ParseResult::needMore;
    }
    request.body = buffer.substr(bodyStart, length);
    // Only the consumed request is erased, so pipelined bytes stay for the next loop in serve().
    buffer.erase(0, bodyStart + length);
    out = std::move(request);
    return ParseResult::complete;
}

} // namespace

platform::HttpHeaders RecordedRequest::chosenHeaders() const
{
    // Every header whose name matches one of these is dropped and the rest keep their order.
    // Matching goes through platform::findHeader on a one-element list, so it follows that
    // function's name comparison.
    static const char* const stack[]
        = { "Host", "Connection", "Content-Length", "Accept-Encoding", "Accept-Language", "User-Agent" };
    platform::HttpHeaders chosen;
    for (const auto& header : headers) {
        const bool added = std::any_of(std::begin(stack), std::end(stack),
            [&](const char* name) { return platform::findHeader({ header }, name).has_value(); });
        if (!added) {
            chosen.push_back(header);
        }
    }
    return chosen;
}

std::optional<std::string> RecordedRequest::queryItem(std::string_view name) const
{
    // Query items keep '+' as is, while form bodies treat it as a space.
    return query ? pairValue(*query, name, false) : std::nullopt;
}

std::optional<std::string> RecordedRequest::formItem(std::string_view name) const
{
    return pairValue(body, name, true);
}

const TestAuthority& TestAuthority::shared()
{
    return Authority::shared().published;
}

struct FakeService::State {
    Options options;
    // Null when options.tls is off, in which case serve() speaks plain HTTP.
    SSL_CTX* tls = nullptr;
    int listener = -1;
    // A pipe whose read end the accept thread polls. stop() writes one byte to the write end so
    // poll returns.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::uint16_t port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    // One thread per accepted connection, kept until stop() joins them, even after the connection
    // has ended.
    std::vector<std::thread> connections;
    // Sockets currently served, so stop() can shut them down and unblock reads.
    std::set<int> openSockets;

    // Keyed by method and path without the query, so a script matches every query string.
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> queued;
    std::map<std::pair<std::string, std::string>, ScriptedReply> standing;
    std::vector<RecordedRequest> recorded;

    struct Code {
        std::string challenge, clientId, redirectUri, email;
    };
    // Maps each authorization code to what authorize() stored; the code is removed on its first
    // exchange.
    std::map<std::string, Code> codes;
    std::map<std::string, std::string> refreshTokens; // token -> e-mail
    std::map<std::string, std::string> accessTokens; // token -> e-mail
    // Placed in each access token's payload as "n".
    std::uint64_t issued = 0;

    // ---- under mutex ----

    std::string newAccessToken(const std::string& email)
    {
        // Builds a JWT-shaped token from an unsigned header, a payload and a random suffix. Only
        // its presence in accessTokens makes it valid.
        const Json header = { { "alg", "none" }, { "typ", "JWT" } };
        const Json payload = { { "email", email }, { "sub", email }, { "n", ++issued } };
        std::string token = base64url(header.dump()) + "." + base64url(payload.dump()) + "." + randomText(8);
        accessTokens[token] = email;
        return token;
    }

    std::string newRefreshToken(const std::string& email)
    {
        std::string token = "rt-" + randomText(18);
        refreshTokens[token] = email;
        return token;
    }

    ScriptedReply grantFor(const std::string& email)
    {
        return jsonReply(200,
            { { "access_token", newAccessToken(email) }, { "token_type", "bearer" },
                { "expires_in", options.expiresIn }, { "refresh_token", newRefreshToken(email) },
                { "user", { { "email", email } } } });
    }

    static ScriptedReply grantError(const char* error)
    {
        return jsonReply(400, { { "error", error }, { "error_description", error } });
    }

    // Checks run in this order: the apikey header (401), then the form content type, then the
    // grant type. The content type is a prefix match, so parameters such as a charset still pass.
    ScriptedReply token(const RecordedRequest& request)
    {
        if (request.header("apikey") != options.publishableKey) {
            return jsonReply(401, { { "message", "Invalid API key" } });
        }
        const auto type = request.header("Content-Type");
        if (!type || type->rfind("application/x-www-form-urlencoded", 0) != 0) {
            return grantError("invalid_request");
        }
        const auto grantType = request.formItem("grant_type");
        // A missing grant_type equals neither string and falls through to unsupported_grant_type.
        if (grantType == "authorization_code") {
            const auto code = request.formItem("code");
            const auto found = code ? codes.find(*code) : codes.end();
            if (found == codes.end()) {
                return grantError("invalid_grant");
            }
            const Code issuedCode = found->second;
            codes.erase(found); // one use, whatever the outcome
            // The code is already erased by this point, so a wrong verifier also uses it up.
            const auto verifier = request.formItem("code_verifier");
            // The verifier's challenge, client_id and redirect_uri must all match what authorize()
            // stored. A missing form item compares unequal to the stored string.
            if (!verifier || s256(*verifier) != issuedCode.challenge
                || request.formItem("client_id") != issuedCode.clientId
                || request.formItem("redirect_uri") != issuedCode.redirectUri) {
                return grantError("invalid_grant");
            }
            return grantFor(issuedCode.email);
        }
        if (grantType == "refresh_token") {
            const auto presented = request.formItem("refresh_token");
            const auto found = presented ? refreshTokens.find(*presented) : refreshTokens.end();
            // client_id only has to be present; its value is not checked.
            if (found == refreshTokens.end() || !request.formItem("client_id")) {
                return grantError("invalid_grant");
            }
            const std::string email = found->second;
            refreshTokens.erase(found); // rotation: the presented token is spent
            // Presenting the same refresh token a second time gets invalid_grant.
            return grantFor(email);
        }
        return grantError("unsupported_grant_type");
    }

    // Returns the e-mail behind a live token in an "Authorization: Bearer <token>" header. The
    // prefix match is case-sensitive.
    std::optional<std::string> bearer(const RecordedRequest& request) const
    {
        const auto value = request.header("Authorization");
        if (!value || value->rfind("Bearer ", 0) != 0) {
            return std::nullopt;
        }
        const auto found = accessTokens.find(value->substr(7));
        return found == accessTokens.end() ? std::nullopt : std::optional(found->second);
    }

    ScriptedReply authorize(const RecordedRequest& request)
    {
        const auto redirect = request.queryItem("redirect_uri");
        const auto challenge = request.queryItem("code_challenge");
        const auto clientId = request.queryItem("client_id");
        // Requires response_type "code", method "S256", a non-empty redirect and challenge, and a
        // client_id, which may be empty.
        if (request.queryItem("response_type") != "code"
            || request.queryItem("code_challenge_method") != "S256" || !redirect || redirect->empty()
            || !challenge || challenge->empty() || !clientId) {
            return { 400, { { "Content-Type", "text/plain" } }, "bad authorize request", {} };
        }
        const std::string code = randomText(24);
        // Stores the current options.email, so setEmail() before authorizing changes whose tokens
        // the exchange returns.
        codes[code] = { *challenge, *clientId, *redirect, options.email };
        std::string location = *redirect + (redirect->find('?') == std::string::npos ? "?" : "&")
            + "code=" + base::percentEncode(code);
        if (const auto state = request.queryItem("state")) {
            location += "&state=" + base::percentEncode(*state);
        }
        return { 302, { { "Location", location } }, {}, {} };
    }

    ScriptedReply api(const RecordedRequest& request)
    {
        // Every /v1 route needs a live bearer token; otherwise it answers 401.
        if (!bearer(request)) {
            return jsonReply(401, { { "error", "unauthorized" } });
        }
        const std::string& m = request.method;
        const std::string& p = request.path;
        const std::string brand = "https://" + options.brandHost;
        if (m == "GET" && p == "/v1/status") {
            // The day comes from the real clock in UTC, not from any virtual test time.
            return jsonReply(200,
                { { "v", 1 }, { "day", timestamp(std::time(nullptr), "%Y-%m-%d") },
                    { "timezone", "America/Sao_Paulo" }, { "stage", "pet" }, { "minutes", 42 },
                    { "limit", 240 }, { "pastCurfew", false }, { "tokens", 1200 }, { "prompts", 3 },
                    { "prs", 1 }, { "commits", 2 }, { "clients", Json::array({ "claude-code" }) },
                    { "breakdown", Json::array({ { { "client", "claude-code" }, { "tokens", 1200 } } }) },
                    { "passMinutesLeft", 30 }, { "updatedAt", static_cast<double>(std::time(nullptr)) } });
        }
        if (m == "POST" && p == "/v1/passes") {
            return jsonReply(201, Json::object());
        }
        if (m == "GET" && p == "/v1/devices") {
            return jsonReply(200, { { "devices", Json::array() } });
        }
        if (m == "POST" && p == "/v1/devices") {
            const std::string prefix = randomFrom("abcdefghijklmnopqrstuvwxyz234567", 12);
            // The key has the shape vendor + "_live_" + prefix + "_" + 43 random characters, and
            // its prefix matches the returned "prefix".
            const std::string key = options.keyVendor + "_live_" + prefix + "_"
                + randomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-", 43);
            return jsonReply(201, { { "id", randomUuid() }, { "prefix", prefix }, { "key", key } });
        }
        if (m == "DELETE" && (p == "/v1/devices" || p == "/v1/invites")) {
            return { 204, {}, {}, {} };
        }
        if ((m == "GET" || m == "POST") && p == "/v1/access") {
            return jsonReply(
                200, { { "member", true }, { "shareUrl", brand + "/r/abcdefgh" }, { "referrals", 0 } });
        }
        if (m == "GET" && p == "/v1/invites") {
            return jsonReply(200, { { "allowance", 5 }, { "available", 5 }, { "invites", Json::array() } });
        }
        if (m == "POST" && p == "/v1/invites") {
            const std::string code = "inv-" + randomFrom("abcdefghijklmnopqrstuvwxyz0123456789", 8);
            Json invite = { { "id", randomUuid() }, { "code", code }, { "url", brand + "/i/" + code } };
            if (!request.body.empty()) {
                // Parsing without exceptions turns invalid JSON into a discarded value, which is
                // not an object, so the label is skipped.
                const Json sent = Json::parse(request.body, nullptr, false);
                if (sent.is_object() && sent.contains("label") && sent["label"].is_string()) {
                    invite["label"] = sent["label"];
                }
            }
            invite["createdAt"] = timestamp(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ");
            invite["joined"] = false;
            invite["active"] = true;
            return jsonReply(201, invite);
        }
        if (m == "POST" && p == "/v1/handoff") {
            const std::string code = randomText(32);
            return jsonReply(201,
                { { "url", brand + "/p/" + code }, { "code", code },
                    { "expiresAt", timestamp(std::time(nullptr) + 300, "%Y-%m-%dT%H:%M:%SZ") } });
        }
        return jsonReply(404, { { "error", "not_found" } });
    }

    ScriptedReply builtIn(const RecordedRequest& request)
    {
        const std::string& m = request.method;
        const std::string& p = request.path;
        // Reports this server's own URL and publishable key, so a client that reads config is
        // pointed back here.
        if (m == "GET" && p == "/api/account/config") {
            return jsonReply(200,
                { { "configured", true },
                    { "url",
                        (options.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port) },
                    { "publishableKey", options.publishableKey } });
        }
        if (m == "GET" && p == "/oauth/authorize") {
            return authorize(request);
        }
        if (m == "POST" && p == "/auth/v1/oauth/token") {
            return token(request);
        }
        if (m == "POST" && p == "/auth/v1/logout") {
            if (request.header("apikey") != options.publishableKey || !bearer(request)) {
                return jsonReply(401, { { "message", "unauthorized" } });
            }
            // The bearer check above ensures that Authorization exists and starts with "Bearer ",
            // so substr(7) is the token. Only that access token is revoked; refresh tokens stay
            // valid.
            accessTokens.erase(request.header("Authorization")->substr(7));
            return { 204, {}, {}, {} };
        }
        // Other /v1/ paths go to api(), which answers 404 for unknown routes only after the bearer
        // check.
        if (p.rfind("/v1/", 0) == 0) {
            return api(request);
        }
        return jsonReply(404, { { "error", "not_found" } });
    }

    ScriptedReply answer(const RecordedRequest& request)
    {
        // onRequest runs before the mutex is taken, so the callback may call FakeService methods
        // that lock it without deadlocking.
        if (options.onRequest) {
            options.onRequest(request);
        }
        std::lock_guard lock(mutex);
        recorded.push_back(request);
        const auto key = std::make_pair(request.method, request.path);
        // Queued replies win over standing ones, which win over the built-in handlers. An emptied
        // queue falls through to the next source.
        if (auto found = queued.find(key); found != queued.end() && !found->second.empty()) {
            ScriptedReply reply = std::move(found->second.front());
            found->second.pop_front();
            return reply;
        }
        if (auto found = standing.find(key); found != standing.end()) {
            return found->second;
        }
        // Runs with the mutex held, which guards the token and code maps used by the handlers.
        return builtIn(request);
    }

    // ---- threads ----

    void serve(int fd)
    {
        SSL* ssl = nullptr;
        if (tls != nullptr) {
            ssl = SSL_new(tls);
            SSL_set_fd(ssl, fd);
            // A failed handshake closes the connection without recording any request.
            if (SSL_accept(ssl) <= 0) {
                ERR_clear_error();
                SSL_free(ssl);
                closeSocket(fd);
                return;
            }
        }
        Channel channel(fd, ssl);
        std::string buffer;
        bool open = true;
        while (open) {
            RecordedRequest request;
            ParseResult parsed = parseRequest(buffer, request);
            // Reads until one full request is buffered. EOF or an error leaves parsed as needMore,
            // which ends the loop below.
            while (parsed == ParseResult::needMore) {
                if (!channel.readSome(buffer)) {
                    break;
                }
                parsed = parseRequest(buffer, request);
            }
            if (parsed != ParseResult::complete) {
                break;
            }
            const ScriptedReply reply = answer(request);
            // A raw reply takes over the connection. It gets a writer and a sleep function that
            // returns false once stop() is requested, and the connection closes after it returns.
            if (reply.raw) {
                reply.raw([&](std::string_view bytes) { return channel.writeAll(bytes); },
                    [this](std::chrono::milliseconds duration) {
                        std::unique_lock lock(mutex);
                        // With a predicate, wait_for returns true when stopped became true, so the
                        // negation means the server is still running.
                        return !stopping.wait_for(lock, duration, [this] { return stopped; });
                    });
                break;
            }
            if (reply.delay.count() > 0) {
                std::unique_lock lock(mutex);
                // Stopping during a scripted delay closes the connection without writing the
                // reply.
                if (stopping.wait_for(lock, reply.delay, [this] { return stopped; })) {
                    break;
                }
            }
            const auto connection = request.header("Connection");
            // Only an exact "close" or "Close" ends keep-alive; any other value keeps the
            // connection open.
            open = !(connection && (*connection == "close" || *connection == "Close"));
            // A failed write ends the loop even when keep-alive was asked for.
            open = channel.writeAll(render(reply, request.method, open)) && open;
        }
        if (ssl != nullptr) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ERR_clear_error();
        }
        closeSocket(fd);
    }

    static std::string render(const ScriptedReply& reply, const std::string& method, bool keepAlive)
    {
        std::string out
            = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
        if (reply.sendDate) {
            out += "Date: " + timestamp(std::time(nullptr), "%a, %d %b %Y %H:%M:%S GMT") + "\r\n";
        }
        for (const auto& [name, value] : reply.headers) {
            out += name + ": " + value + "\r\n";
        }
        // Content-Length is omitted for 204, 304 and 1xx replies, and their bodies are never sent.
        // A HEAD reply still gets the length but no body.
        const bool bodiless = reply.status == 204 || reply.status == 304 || reply.status < 200;
        if (!bodiless) {
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        }
        out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        out += "\r\n";
        if (!bodiless && method != "HEAD") {
            out += reply.body;
        }
        return out;
    }

    void closeSocket(int fd)
    {
        {
            std::lock_guard lock(mutex);
            // The descriptor leaves the set before it is closed, so stop() only shuts down
            // descriptors this server still uses.
            openSockets.erase(fd);
        }
        ::close(fd);
    }

    void acceptLoop()
    {
        for (;;) {
            pollfd fds[2] = { { listener, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Any event on the wake pipe means stop() was called.
            if (fds[1].revents != 0) {
                return;
            }
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            std::lock_guard lock(mutex);
            // stop() sets stopped under this same mutex before it takes the thread list, so no
            // connection thread is added after that.
            if (stopped) {
                ::close(fd);
                return;
            }
            openSockets.insert(fd);
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

FakeService::FakeService()
    : FakeService(Options {})
{
}

FakeService::FakeService(Options options)
    : state_(std::make_unique<State>())
{
    // A client that hangs up mid-reply must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    State& s = *state_;
    s.options = std::move(options);
    if (s.options.tls) {
        const Authority& authority = Authority::shared();
        s.tls = SSL_CTX_new(TLS_server_method());
        // Refuses protocol versions older than TLS 1.2.
        SSL_CTX_set_min_proto_version(s.tls, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate(s.tls, authority.server.cert) != 1
            || SSL_CTX_use_PrivateKey(s.tls, authority.server.key) != 1) {
            fail("server certificate");
        }
    }

    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When options.port is 0, the kernel picks a free port, which getsockname reads back below.
    address.sin_port = htons(s.options.port);
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(s.listener, 64) != 0) {
        fail("listen on loopback");
    }
    socklen_t length = sizeof address;
    ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length);
    s.port = ntohs(address.sin_port);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    // The accept thread starts last, after the listener and the pipe are ready.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

FakeService::~FakeService()
{
    stop();
}

// Running it again returns at once. The order matters: mark stopped and shut sockets down under
// the lock so blocked reads return, wake delay waiters and the accept thread, and join the
// acceptor before taking the thread list. Descriptors close only after every thread is joined.
void FakeService::stop()
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopped) {
            return;
        }
        s.stopped = true;
        for (int fd : s.openSockets) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    s.stopping.notify_all();
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(s.wakeWrite, &wake, 1);
    s.acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(s.mutex);
        connections.swap(s.connections);
    }
    for (auto& thread : connections) {
        thread.join();
    }
    ::close(s.listener);
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
    if (s.tls != nullptr) {
        SSL_CTX_free(s.tls);
    }
}

std::uint16_t FakeService::port() const
{
    return state_->port;
}

std::string FakeService::baseUrl() const
{
    return (state_->options.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(state_->port);
}

void FakeService::enqueue(std::string method, std::string path, ScriptedReply reply)
{
    std::lock_guard lock(state_->mutex);
    // Appends to the queue for the method and path, so queued replies are used first in, first
    // out.
    state_->queued[{ std::move(method), std::move(path) }].push_back(std::move(reply));
}

void FakeService::always(std::string method, std::string path, ScriptedReply reply)
{
    std::lock_guard lock(state_->mutex);
    // Replaces any earlier standing reply for the same method and path.
    state_->standing[{ std::move(method), std::move(path) }] = std::move(reply);
}

void FakeService::clearScripts()
{
    std::lock_guard lock(state_->mutex);
    state_->queued.clear();
    // Built-in handlers and token state are left as they are.
    state_->standing.clear();
}

std::vector<RecordedRequest> FakeService::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->recorded;
}

std::size_t FakeService::openConnections() const
{
    std::lock_guard lock(state_->mutex);
    // Counts sockets that were accepted and not yet closed.
    return state_->openSockets.size();
}

std::vector<RecordedRequest> FakeService::requestsTo(std::string_view method, std::string_view path) const
{
    std::vector<RecordedRequest> matching;
    // Filters a locked snapshot; the path comparison excludes the query.
    for (auto& request : requests()) {
        if (request.method == method && request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

void FakeService::clearRequests()
{
    std::lock_guard lock(state_->mutex);
    state_->recorded.clear();
}

std::string FakeService::issueRefreshToken(std::optional<std::string> email)
{
    std::lock_guard lock(state_->mutex);
    // Without an e-mail, the current options.email is used. The token works at once with the
    // refresh_token grant.
    return state_->newRefreshToken(email.value_or(state_->options.email));
}

bool FakeService::refreshTokenValid(const std::string& token) const
{
    std::lock_guard lock(state_->mutex);
    return state_->refreshTokens.count(token) != 0;
}

void FakeService::revokeAccessTokens()
{
    std::lock_guard lock(state_->mutex);
    // Holders of access tokens then get 401 from /v1 and from logout, while their refresh tokens
    // still work.
    state_->accessTokens.clear();
}

void FakeService::revokeRefreshTokens()
{
    std::lock_guard lock(state_->mutex);
    state_->refreshTokens.clear();
}

void FakeService::setEmail(std::string email)
{
    std::lock_guard lock(state_->mutex);
    // Affects only codes issued after this call. Codes already issued and refresh tokens keep the
    // e-mail they stored.
    state_->options.email = std::move(email);
}

} // namespace nocturo::test
