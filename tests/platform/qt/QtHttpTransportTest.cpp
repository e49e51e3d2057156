/*
 * Exercises QtHttpTransport against a local FakeService, which scripts replies per method and path
 * and records each request it receives. Most tests build an HttpRequest and hand it to the
 * transport through test::fetch, through start with a completion callback, or through an awaited
 * send in a spawned task, then spin the Qt loop until an HttpOutcome arrives. An outcome is either
 * a reply of any status, including errors and redirects, or one HttpFailure such as refused,
 * untrusted, timedOut, cancelled, bodyTooLarge or connection. The fixture's transport also trusts
 * the test authority's certificate. The loopback-day tests cover the fixed plain-HTTP read, with
 * hostile peers held to time and memory limits.
 */
#include "platform/qt/QtHttpTransport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/Spawn.h"
#include "companion/LoopbackDay.h"
#include "platform/qt/QtExecutor.h"
#include "support/FakeService.h"
#include "support/QtLoop.h"
#include "support/ScopedEnv.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace nocturo::platform {
namespace {

using test::FakeService;
using test::ScriptedReply;
using test::TestAuthority;
using ::testing::Optional;

// Trust for the fixture's transport, holding the test authority's CA certificate in PEM form; the
// default-constructed transport in CertificateOutsideTheTrustStoreFails lacks it.
TlsTrust testTrust()
{
    return { false, { TestAuthority::shared().caPem } };
}

class QtHttpTransportTest : public ::testing::Test {
protected:
    // The URL comes from service.url, so every request built here goes to the fake service, with a
    // 10 second limit set explicitly.
    HttpRequest request(std::string method, std::string path)
    {
        HttpRequest r;
        r.method = std::move(method);
        r.url = service.url(path);
        r.timeoutSeconds = 10;
        return r;
    }

    // Completes another request. A completion the transport had queued, or a reply event that came
    // in, before it was started has run by the time it is done.
    void settle()
    {
        // The fetch spins the loop until its own reply arrives, so callers can count completions
        // of earlier requests afterwards and know none is still pending.
        service.enqueue("GET", "/t/after", { 200, {}, "after", {} });
        ASSERT_TRUE(test::fetch(transport, request("GET", "/t/after")).ok());
    }

    FakeService service;
    QtHttpTransport transport { testTrust() };
};

TEST_F(QtHttpTransportTest, SendsMethodHeadersAndBodyExactlyAndReturnsTheReply)
{
    service.enqueue(
        "POST", "/t/echo", { 201, { { "X-Reply", "one" }, { "Retry-After", "120" } }, R"({"ok":true})", {} });
    // The query mixes a literal plus sign with percent-escapes in upper case, lower case and for
    // characters that need none, to show what the transport passes through unchanged.
    HttpRequest r = request("POST", "/t/echo?id=abc&x=a+b&y=%2B%2f%7E%20");
    r.headers
        = { { "Authorization", "Bearer tok" }, { "Content-Type", "application/json" }, { "apikey", "k" } };
    r.body = R"({"minutes":15,"label":"a\/b"})";

    const HttpOutcome outcome = test::fetch(transport, r);

    ASSERT_TRUE(outcome.ok()) << describe(outcome.failure);
    EXPECT_EQ(outcome.reply->status, 201);
    EXPECT_EQ(outcome.reply->body, R"({"ok":true})");
    // Header lookup ignores case: "x-reply" and "RETRY-AFTER" find the headers scripted as
    // "X-Reply" and "Retry-After".
    EXPECT_THAT(outcome.reply->header("x-reply"), Optional(std::string("one")));
    EXPECT_THAT(outcome.reply->header("RETRY-AFTER"), Optional(std::string("120")));
    // Date was not scripted, so it was added by the fake service, and headers beyond the scripted
    // ones still reach the reply.
    EXPECT_TRUE(outcome.reply->header("Date").has_value());

    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/t/echo");
    // "+" and escapes stay as they are; Qt only normalises escapes to their RFC 3986 equivalents.
    EXPECT_THAT(sent[0].query, Optional(std::string("id=abc&x=a+b&y=%2B%2F~%20")));
    // The service must see exactly the request's three headers, with none dropped, renamed or
    // added, Content-Type included.
    EXPECT_EQ(sent[0].chosenHeaders(), r.headers);
    EXPECT_EQ(sent[0].body, r.body);
    // The transport adds no Cookie header of its own.
    EXPECT_EQ(sent[0].header("Cookie"), std::nullopt);
}

TEST_F(QtHttpTransportTest, RequestsWithoutBodyCarryNoContentType)
{
    // The same body-less request is sent with each method; only the Content-Length expectation
    // depends on the method.
    for (const char* method : { "GET", "POST", "DELETE" }) {
        SCOPED_TRACE(method);
        // Clears the record first, so sent holds only this iteration's request.
        service.clearRequests();
        service.enqueue(method, "/t/plain", { 204, {}, {}, {} });
        HttpRequest r = request(method, "/t/plain");
        r.headers = { { "Authorization", "Bearer tok" } };

        const HttpOutcome outcome = test::fetch(transport, r);

        ASSERT_TRUE(outcome.ok()) << describe(outcome.failure);
        EXPECT_EQ(outcome.reply->status, 204);
        const auto sent = service.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, method);
        EXPECT_EQ(sent[0].query, std::nullopt);
        EXPECT_EQ(sent[0].chosenHeaders(), r.headers) << "no Content-Type without a body";
        EXPECT_EQ(sent[0].body, "");
        // A body-less POST still carries "Content-Length: 0", while GET and DELETE carry no
        // Content-Length at all.
        EXPECT_EQ(sent[0].header("Content-Length"),
            std::string(method) == "POST" ? std::optional<std::string>("0") : std::nullopt);
    }
}

TEST_F(QtHttpTransportTest, ErrorStatusesComeBackAsRepliesWithTheirBodies)
{
    // HTTP error statuses are not transport failures: ok() stays true, and the status and body
    // come back as sent.
    for (int status : { 400, 401, 403, 404, 429, 500 }) {
        SCOPED_TRACE(status);
        service.enqueue("GET", "/t/status",
            { status, { { "Content-Type", "application/json" } }, R"({"error":"x"})", {} });
        const HttpOutcome outcome = test::fetch(transport, request("GET", "/t/status"));
        ASSERT_TRUE(outcome.ok()) << describe(outcome.failure);
        EXPECT_EQ(outcome.reply->status, status);
        EXPECT_EQ(outcome.reply->body, R"({"error":"x"})");
    }
}

TEST_F(QtHttpTransportTest, RedirectIsReturnedNotFollowed)
{
    // After each redirect the service has recorded one request, so the Location target was never
    // fetched.
    for (int status : { 301, 302 }) {
        SCOPED_TRACE(status);
        service.clearRequests();
        service.enqueue(
            "GET", "/t/moved", { status, { { "Location", service.url("/t/elsewhere") } }, {}, {} });

        const HttpOutcome outcome = test::fetch(transport, request("GET", "/t/moved"));

        ASSERT_TRUE(outcome.ok()) << describe(outcome.failure);
        EXPECT_EQ(outcome.reply->status, status);
        EXPECT_THAT(outcome.reply->header("location"), Optional(service.url("/t/elsewhere")));
        EXPECT_EQ(service.requests().size(), 1u);
    }
}

TEST_F(QtHttpTransportTest, RefusesUnsafeRequestsBeforeConnecting)
{
    // Plain HTTP to the loopback address on the service's port.
    const std::string loopbackHttp = "http://127.0.0.1:" + std::to_string(service.port()) + "/t/x";
    const std::string good = service.url("/t/x");
    // method defaults to "GET", so only the last case sets one.
    const struct {
        std::string url;
        bool allowLoopbackHttp;
        HttpHeaders headers;
        std::string method = "GET";
    } cases[] = {
        { loopbackHttp, false, {} },
        { "http://example.com/t/x", true, {} },
        { "http://localhost:" + std::to_string(service.port()) + "/t/x", true, {} },
        { "HTTPS://127.0.0.1:" + std::to_string(service.port()) + "/t/x", false, {} },
        { "ftp://127.0.0.1/t/x", true, {} },
        { "https://user:pw@127.0.0.1:" + std::to_string(service.port()) + "/t/x", false, {} },
        { "not a url", false, {} },
        { good, false, { { "Authorization", "Bearer a\r\nX-Injected: 1" } } },
        { good, false, { { "Bad Name", "v" } } },
        { good, false, {}, "GET /other" },
    };
    // Every case must end in refused, and the last check after the loop shows that no case reached
    // the service. The first case sends plain loopback HTTP without permission. The next two show
    // that allowLoopbackHttp does not admit another host or the name localhost. The rest use a
    // capitalised scheme, ftp, credentials in the URL, text that is not a URL, a header value
    // holding CR LF, a header name with a space, and a method holding a space and a path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.method);
        HttpRequest r;
        r.url = c.url;
        r.allowLoopbackHttp = c.allowLoopbackHttp;
        r.headers = c.headers;
        r.method = c.method;
        bool called = false;
        std::optional<HttpOutcome> outcome;
        transport.start(r, [&](HttpOutcome o) {
            called = true;
            outcome = std::move(o);
        });
        // A refusal is still delivered later through the loop, never from inside start.
        EXPECT_FALSE(called) << "completion must not run inside start";
        ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
        EXPECT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->failure, HttpFailure::refused);
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(QtHttpTransportTest, CertificateOutsideTheTrustStoreFails)
{
    // A default-constructed transport lacks the test authority, so the fake service's certificate
    // is rejected, and no request is recorded because the exchange stops before any HTTP is sent.
    QtHttpTransport systemOnly; // production trust: the system's anchors, no test authority
    const HttpOutcome outcome = test::fetch(systemOnly, request("GET", "/t/x"));
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure, HttpFailure::untrusted);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(QtHttpTransportTest, StalledReplyTimesOut)
{
    const struct {
        const char* name;
        double deadline;
        double idle;
    } cases[] = { { "deadline", 0.3, 0 }, { "idle", 10, 0.3 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue("GET", "/t/slow", { 200, {}, "late", std::chrono::milliseconds(5000) });
        HttpRequest r = request("GET", "/t/slow");
        r.timeoutSeconds = c.deadline;
        r.idleTimeoutSeconds = c.idle;
        const HttpOutcome outcome = test::fetch(transport, r);
        EXPECT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.failure, HttpFailure::timedOut);
    }
}

TEST_F(QtHttpTransportTest, CancelAbortsTheRequestAndCompletesOnce)
{
    service.enqueue("GET", "/t/slow", { 200, {}, "late", std::chrono::milliseconds(5000) });
    int calls = 0;
    std::optional<HttpOutcome> outcome;
    const auto cancel = transport.start(request("GET", "/t/slow"), [&](HttpOutcome o) {
        ++calls;
        outcome = std::move(o);
    });
    // Waits until the service has the request, so cancel aborts an exchange in progress rather
    // than one not yet sent.
    ASSERT_TRUE(test::spinUntil([&] { return !service.requests().empty(); }));

    cancel();
    EXPECT_EQ(calls, 0) << "completion must not run inside cancel";
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
    // A second cancel after completion must not add a call; settle lets any completion it queued
    // run before calls is checked.
    cancel();
    settle();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(outcome->failure, HttpFailure::cancelled);
}

TEST_F(QtHttpTransportTest, CancelAfterCompletionChangesNothing)
{
    service.enqueue("GET", "/t/quick", { 200, {}, "done", {} });
    int calls = 0;
    // Declared before start so the completion can capture it and call cancel on its own, already
    // finished request, which must leave the ok outcome and the single call as they were.
    HttpTransport::Cancel cancel;
    std::optional<HttpOutcome> outcome;
    cancel = transport.start(request("GET", "/t/quick"), [&](HttpOutcome o) {
        ++calls;
        outcome = std::move(o);
        cancel();
    });
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(outcome->ok());
}

TEST_F(QtHttpTransportTest, BodyOverTheCapFails)
{
    const std::size_t cap = 64 * 1024;
    const struct {
        std::size_t size;
        bool ok;
    } cases[] = { { cap, true }, { cap + 1, false }, { 1024 * 1024, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        service.enqueue("GET", "/t/big", { 200, {}, std::string(c.size, 'x'), {} });
        HttpRequest r = request("GET", "/t/big");
        r.maxBodyBytes = cap;
        const HttpOutcome outcome = test::fetch(transport, r);
        EXPECT_EQ(outcome.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(outcome.failure, HttpFailure::bodyTooLarge);
        }
    }
}

TEST_F(QtHttpTransportTest, CookiesAreNeitherKeptNorSent)
{
    service.enqueue("GET", "/t/a", { 200, { { "Set-Cookie", "sid=1; Path=/" } }, {}, {} });
    ASSERT_TRUE(test::fetch(transport, request("GET", "/t/a")).ok());
    // The outcome is ignored; only the second request's headers matter, and they must not return
    // the cookie set by the first reply.
    test::fetch(transport, request("GET", "/t/b"));

    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("Cookie"), std::nullopt);
}

TEST_F(QtHttpTransportTest, NothingListeningIsAConnectionFailure)
{
    // Takes a port from a service and then stops it, so nothing listens there and the fetch fails
    // with connection.
    FakeService gone;
    const std::string url = gone.url("/t/x");
    gone.stop();
    HttpRequest r;
    r.url = url;
    EXPECT_EQ(test::fetch(transport, r).failure, HttpFailure::connection);
}

TEST_F(QtHttpTransportTest, DestroyingTheTransportCancelsWhatIsInFlight)
{
    service.enqueue("GET", "/t/slow", { 200, {}, "late", std::chrono::milliseconds(5000) });
    std::optional<HttpOutcome> outcome;
    {
        QtHttpTransport shortLived { testTrust() };
        shortLived.start(request("GET", "/t/slow"), [&](HttpOutcome o) { outcome = std::move(o); });
        ASSERT_TRUE(test::spinUntil([&] { return !service.requests().empty(); }));
    }
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->failure, HttpFailure::cancelled);
}

// Reads the whole file into a string; a missing file gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST_F(QtHttpTransportTest, ServiceCallsFollowTheProxyEnvironmentAndTheLoopbackReadNeverDoes)
{
    const char* proxy = std::getenv("NOCTURO_TEST_PROXY");
    const char* proxyLog = std::getenv("NOCTURO_TEST_PROXY_LOG");
    // The proxy address and its log come from the environment set up by the test services, and the
    // test stops here without them.
    ASSERT_TRUE(proxy != nullptr && proxyLog != nullptr) << "needs the proxy of scripts/with-test-services";
    FakeService gone;
    // A proxy address where nothing listens, made by stopping a freshly started service.
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(gone.port());
    gone.stop();
    // The line the proxy logs when it tunnels to the fake service; the trailing space keeps one
    // port from matching a longer one.
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(service.port()) + " ";

    const struct {
        const char* name;
        std::string httpsProxy;
        std::string noProxy;
        bool ok;
        bool tunnelled;
    } cases[] = {
        { "through the proxy", proxy, "", true, true },
        { "proxy down", deadProxy, "", false, false },
        { "host excluded", deadProxy, "localhost,127.0.0.1", true, false },
        { "no proxy set", "", "", true, false },
    };
    // Through the working proxy the call succeeds and is tunnelled. Through the dead proxy it
    // fails. With both hosts excluded by no_proxy it goes direct and succeeds. With no proxy set
    // it also goes direct.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnv https("https_proxy", c.httpsProxy);
        // http_proxy is set to the same value, so the outcome does not depend on which variable
        // the transport reads for this URL.
        const test::ScopedEnv http("http_proxy", c.httpsProxy);
        const test::ScopedEnv excluded("no_proxy", c.noProxy);
        // Only the log text added during this case is searched for the tunnel line.
        const std::size_t logBefore = readFile(proxyLog).size();

        const HttpOutcome outcome = test::fetch(transport, request("GET", "/api/account/config"));

        EXPECT_EQ(outcome.ok(), c.ok) << describe(outcome.failure);
        const bool tunnelled = readFile(proxyLog).substr(logBefore).find(tunnel) != std::string::npos;
        EXPECT_EQ(tunnelled, c.tunnelled);
    }

    // The day on this computer is read directly even with every proxy variable pointing nowhere.
    FakeService local { { .tls = false } };
    local.enqueue("GET", "/api/activity", { 200, {}, R"({"minutes":5})", {} });
    const test::ScopedEnv http("http_proxy", deadProxy);
    const test::ScopedEnv all("all_proxy", deadProxy);
    const test::ScopedEnv excluded("no_proxy", "");
    std::optional<HttpOutcome> day;
    readLoopbackDay(
        transport, [&](HttpOutcome o) { day = std::move(o); }, local.port());
    ASSERT_TRUE(test::spinUntil([&] { return day.has_value(); }));
    EXPECT_TRUE(day->ok()) << describe(day->failure);
}

// send throws HttpError on failure, so both paths fill out and the test can compare failures just
// as with fetch.
async::Task<void> sendInto(HttpTransport& transport, HttpRequest request, std::optional<HttpOutcome>& out)
{
    try {
        out = HttpOutcome::of(co_await transport.send(std::move(request)));
    } catch (const HttpError& error) {
        out = HttpOutcome::failed(error.failure());
    }
}

TEST_F(QtHttpTransportTest, AwaitingTaskGetsTheReplyAndItsCancellationAbortsTheRequest)
{
    QtExecutor executor;
    async::ExecutorScope scope(executor);

    std::optional<HttpOutcome> done;
    // /v1/status was never scripted, yet a reply arrives with status 401, which still counts as ok
    // because a reply arrived.
    async::spawn(sendInto(transport, request("GET", "/v1/status"), done), executor);
    ASSERT_TRUE(test::spinUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(done->ok());
    EXPECT_EQ(done->reply->status, 401);

    service.enqueue("GET", "/t/slow", { 200, {}, "late", std::chrono::milliseconds(5000) });
    std::optional<HttpOutcome> cancelled;
    const auto task = async::spawn(sendInto(transport, request("GET", "/t/slow"), cancelled), executor);
    // The task is cancelled only after the service has the slow request, so cancelling must abort
    // the exchange and deliver cancelled to the awaiting task.
    ASSERT_TRUE(test::spinUntil([&] { return service.requestsTo("GET", "/t/slow").size() == 1; }));
    task.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return cancelled.has_value(); }, 2000));
    EXPECT_EQ(cancelled->failure, HttpFailure::cancelled);
}

class LoopbackDayTest : public ::testing::Test {
protected:
    // A plain-HTTP fake service for the loopback reads, shared by every test here.
    FakeService local { { .tls = false } };
    QtHttpTransport transport { testTrust() };
};

TEST_F(LoopbackDayTest, ReadsTheDayOverPlainLoopbackHttp)
{
    local.enqueue(
        "GET", "/api/activity", { 200, { { "Content-Type", "application/json" } }, R"({"minutes":5})", {} });
    std::optional<HttpOutcome> outcome;
    readLoopbackDay(
        transport, [&](HttpOutcome o) { outcome = std::move(o); }, local.port());
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));

    ASSERT_TRUE(outcome->ok()) << describe(outcome->failure);
    EXPECT_EQ(outcome->reply->body, R"({"minutes":5})");
    const auto sent = local.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].path, "/api/activity");
    // The loopback read sends no Authorization header.
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
}

TEST_F(LoopbackDayTest, RequestIsTheFixedLoopbackRead)
{
    const HttpRequest r = loopbackDayRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "http://127.0.0.1:3119/api/activity");
    EXPECT_EQ(r.timeoutSeconds, 3);
    EXPECT_EQ(r.maxBodyBytes, 64u * 1024);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_FALSE(r.body.has_value());
}

TEST_F(LoopbackDayTest, RefusesAnOversizedDay)
{
    // One byte over the 64 KiB cap that loopbackDayRequest sets.
    local.enqueue("GET", "/api/activity", { 200, {}, std::string(64 * 1024 + 1, ' '), {} });
    std::optional<HttpOutcome> outcome;
    readLoopbackDay(
        transport, [&](HttpOutcome o) { outcome = std::move(o); }, local.port());
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->failure, HttpFailure::bodyTooLarge);
}

// Resident memory of this process in bytes: now, and the peak since resetPeak().
std::size_t residentBytes()
{
    // The second field of statm is the number of resident pages, turned into bytes with the page
    // size.
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void resetPeak()
{
    // Writing "5" to clear_refs resets the process's peak resident size, so VmHWM afterwards
    // measures only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Returns VmHWM, reported in kB, as bytes, or 0 if the line is missing; substr(6) skips the
// "VmHWM:" label.
std::size_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            std::size_t kib = 0;
            fields >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// Replies of a local program that never ends them, as fast as the client takes them or at a crawl.
ScriptedReply endlessBody()
{
    ScriptedReply reply;
    reply.raw = [](const auto& write, const auto&) {
        // Each chunk declares 0x4000 bytes in hex and carries that many, so every chunk is valid
        // and the body has no final zero-length chunk; writing stops only when write returns
        // false.
        const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
        if (write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")) {
            while (write(chunk)) { }
        }
    };
    return reply;
}

ScriptedReply endlessHeaders()
{
    ScriptedReply reply;
    reply.raw = [](const auto& write, const auto&) {
        std::string lines;
        // The padding, 16 KiB or a little more in 200-byte header lines, is sent over and over
        // after the status line with no blank line, so the header block never ends.
        while (lines.size() < 16 * 1024) {
            lines += "X-Padding: " + std::string(200, 'x') + "\r\n";
        }
        if (write("HTTP/1.1 200 OK\r\n")) {
            while (write(lines)) { }
        }
    };
    return reply;
}

ScriptedReply aByteEveryHalfSecond()
{
    ScriptedReply reply;
    reply.raw = [](const auto& write, const auto& pause) {
        const std::string all
            = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, ' ');
        for (const char& c : all) {
            if (!pause(std::chrono::milliseconds(500)) || !write(std::string_view(&c, 1))) {
                return;
            }
        }
    };
    return reply;
}

TEST_F(LoopbackDayTest, AHostilePeerCannotHoldTheReadTheMemoryOrTheServiceCalls)
{
    // A TLS service for the service call made while each hostile peer is still sending.
    FakeService service;
    const struct {
        const char* name;
        ScriptedReply reply;
        HttpFailure failure;
    } cases[] = {
        { "endless body", endlessBody(), HttpFailure::bodyTooLarge },
        { "endless headers", endlessHeaders(), HttpFailure::bodyTooLarge },
        { "a byte every half second", aByteEveryHalfSecond(), HttpFailure::timedOut },
    };
    constexpr std::size_t tenMegabytes = 10 * 1024 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService peer { { .tls = false } };
        peer.enqueue("GET", "/api/activity", c.reply);
        // The baseline is taken and the peak reset just before the read, so growth is measured
        // from this case alone.
        const std::size_t before = residentBytes();
        resetPeak();
        QElapsedTimer clock;
        clock.start();

        std::optional<HttpOutcome> day;
        std::optional<qint64> dayEndedAfter;
        readLoopbackDay(
            transport,
            [&](HttpOutcome o) {
                day = std::move(o);
                dayEndedAfter = clock.elapsed();
            },
            peer.port());
        // A service call made while the peer is at it goes through as usual.
        HttpRequest config;
        config.url = service.url("/api/account/config");
        config.timeoutSeconds = 10;
        // fetch spins the loop while the peer is still sending, so this call completes alongside
        // the unfinished read.
        const HttpOutcome call = test::fetch(transport, config);
        EXPECT_TRUE(call.ok()) << describe(call.failure);
        EXPECT_EQ(call.reply.value_or(HttpReply {}).status, 200);

        // The read's own time limit, plus room for a loaded machine; far below what the peer would take.
        ASSERT_TRUE(test::spinUntil([&] { return day.has_value(); }, 4500));
        // Recorded in the test's output as measurements; they are not checked.
        RecordProperty(std::string(c.name) + " ms", static_cast<int>(*dayEndedAfter));
        EXPECT_FALSE(day->ok());
        EXPECT_EQ(day->failure, c.failure);
        const std::size_t peak = peakResidentBytes();
        const std::size_t after = residentBytes();
        RecordProperty(std::string(c.name) + " peak growth KiB",
            static_cast<int>((peak - std::min(peak, before)) / 1024));
        RecordProperty(std::string(c.name) + " after growth KiB",
            static_cast<int>((after - std::min(after, before)) / 1024));
        EXPECT_LT(peak, before + tenMegabytes);
        EXPECT_LT(after, before + tenMegabytes);

        // The aborted exchange let go of its connection, and the next read works while the peer is still up.
        EXPECT_TRUE(test::spinUntil([&] { return peer.openConnections() == 0; }, 2000));
        local.enqueue("GET", "/api/activity", { 200, {}, R"({"minutes":5})", {} });
        std::optional<HttpOutcome> next;
        readLoopbackDay(
            transport, [&](HttpOutcome o) { next = std::move(o); }, local.port());
        ASSERT_TRUE(test::spinUntil([&] { return next.has_value(); }));
        EXPECT_TRUE(next->ok()) << describe(next->failure);
    }
}

} // namespace
} // namespace nocturo::platform
