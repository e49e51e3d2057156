/*
 * Drives LinkServer against a scripted fake transport on a manual executor, with no real network.
 * Tests report listener and connection states by hand and call `runUntilIdle` so queued work runs.
 * `advance` moves virtual time, which lets deadlines fire without waiting. The fake records what
 * each connection was sent, and whether it was started or cancelled. Every status text and phone
 * count the server reports is collected in `reports`, so tests compare the exact sequence of
 * states.
 */
#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "link/FakeLinkTransport.h"
#include "link/LinkServer.h"

namespace nocturo {
namespace {

using Listener = platform::LinkListener::State;
using Connection = platform::LinkConnection::State;
using test::FakeLinkConnection;

// The executor's starting wall time in seconds. Snapshots take their `capturedAt` from the clock
// that starts here.
constexpr double start = 1772377200;
// The line a phone gets while no fresh day is published. Each message ends in a newline.
const std::string unavailable = "{\"v\":1,\"unavailable\":true}\n";

struct Report {
    std::string text;
    // The phone count that came with the status text.
    int peers;
    bool operator==(const Report&) const = default;
};

class LinkServerTest : public testing::Test {
protected:
    LinkServerTest()
    {
        server->setStateHandler([this](const std::string& text, int peers) {
            reports.push_back({ text, peers });
        });
    }
    ~LinkServerTest() override
    {
        // The server goes first, and the queue is then drained, so work posted during teardown
        // runs while the executor and transport still exist.
        server.reset();
        executor.runUntilIdle();
    }

    LinkCredential credential(char seed = 1)
    {
        // The seed becomes the id's last digit and every key byte. `credential(2)` therefore
        // differs from `credential()` in both id and key.
        return { "3f2504e0-4f89-41d3-9a0c-0305e82c330" + std::string(1, '0' + seed), base::Bytes(32, seed) };
    }

    // Listening and ready, reports cleared.
    test::FakeLinkListener& listening()
    {
        server->start(credential());
        // Runs the queued start, since the listener is not started until the executor runs.
        executor.runUntilIdle();
        // Reports ready so later reports come only from the test's own steps.
        transport.last().report(Listener::ready);
        reports.clear();
        return transport.last();
    }
    std::shared_ptr<FakeLinkConnection> readyPhone()
    {
        // Connects through the most recent listener and completes the handshake, so the connection
        // counts as a phone.
        auto phone = transport.last().connect();
        phone->report(Connection::ready);
        return phone;
    }
    LinkSnapshot snapshot(double minutes = 42)
    {
        LinkSnapshot s;
        // Wall seconds become milliseconds. A snapshot taken after `advance` is newer by that many
        // seconds × 1000.
        s.capturedAt = executor.now(async::Clock::wall) * 1000;
        s.day = "2026-03-01";
        s.timezone = "America/Sao_Paulo";
        // Distinguishes one snapshot from another in the sent lines.
        s.minutes = minutes;
        s.limit = 120;
        return s;
    }
    void publish(std::optional<LinkSnapshot> s)
    {
        server->publish(std::move(s));
        // Runs the queue so any send the publish causes has reached the fake connections.
        executor.runUntilIdle();
    }

    async::ManualExecutor executor { start };
    async::ExecutorScope scope { executor };
    test::FakeLinkTransport transport { executor };
    std::unique_ptr<LinkServer> server = std::make_unique<LinkServer>(transport);
    std::vector<Report> reports;
};

TEST_F(LinkServerTest, ListensUnderTheCredential)
{
    server->start(credential());
    EXPECT_EQ(transport.listeners.size(), 1u);
    const auto& parameters = transport.last().parameters;
    EXPECT_EQ(parameters.psk, credential().key);
    // The PSK identity given to the transport is 16 characters long.
    EXPECT_EQ(parameters.identity.size(), 16u);
    EXPECT_EQ(parameters.keepaliveIdle, 15);
    // The listener is created at once but started only from the queue.
    EXPECT_FALSE(transport.last().started);

    executor.runUntilIdle();
    EXPECT_TRUE(transport.last().started);
    EXPECT_EQ(transport.last().serviceName, credential().id);
    EXPECT_EQ(transport.last().serviceType, "_duskward._tcp");

    transport.last().report(Listener::waiting);
    transport.last().report(Listener::ready);
    EXPECT_EQ(reports,
        (std::vector<Report> {
            { "Check that the Avahi daemon is running", 0 }, { "Ready for your iPhone", 0 } }));
}

TEST_F(LinkServerTest, RefusedListenerIsThrownAndChangesNothing)
{
    transport.refuse = "no network";
    // A refused listener throws from `start` itself.
    EXPECT_THROW(server->start(credential()), platform::LinkTransportError);
    executor.runUntilIdle();
    // A refused start leaves no report and no queued work that reports later.
    EXPECT_TRUE(reports.empty());
}

TEST_F(LinkServerTest, PhoneGetsUnavailableUntilAValidDayIsPublished)
{
    listening();
    auto phone = readyPhone();
    EXPECT_EQ(reports, (std::vector<Report> { { "Connected to your iPhone", 1 } }));
    // The first send is the unavailable line, sent as soon as the handshake finishes.
    EXPECT_EQ(phone->sent, std::vector<std::string> { unavailable });
    // Completes the in-flight write. Without it, the next publish would not be sent.
    phone->finishSend();

    publish(snapshot());
    ASSERT_EQ(phone->sent.size(), 2u);
    EXPECT_EQ(phone->sent[1], snapshot().json() + "\n");
    phone->finishSend();

    publish(std::nullopt);
    EXPECT_EQ(phone->sent.back(), unavailable);
}

TEST_F(LinkServerTest, ADayPublishedBeforeTheFirstStartWaitsForItWithoutTheServersQueue)
{
    publish(snapshot(7));
    publish(snapshot(8));
    // Before any start, the server never asks the transport for its queue.
    EXPECT_EQ(transport.queueAsked, 0);

    listening();
    auto phone = readyPhone();
    // Only the latest publish is kept: minutes 8 replaced 7.
    EXPECT_EQ(phone->sent, std::vector<std::string> { snapshot(8).json() + "\n" });
}

TEST_F(LinkServerTest, StaleSnapshotIsSentAsUnavailable)
{
    listening();
    publish(snapshot());
    // Once the snapshot is 36 seconds old, it is treated as stale.
    executor.advance(36);
    auto phone = readyPhone();
    EXPECT_EQ(phone->sent, std::vector<std::string> { unavailable });
}

TEST_F(LinkServerTest, NothingQueuesBehindASendInFlight)
{
    listening();
    auto phone = readyPhone();
    publish(snapshot(1));
    publish(snapshot(2));
    // The unavailable line was in flight while 1 and 2 were published. Neither is queued behind
    // it, so finishing that send sends nothing more.
    phone->finishSend();
    EXPECT_EQ(phone->sent.size(), 1u);
    publish(snapshot(3));
    // A publish made once the connection is idle is sent.
    EXPECT_EQ(phone->sent.back(), snapshot(3).json() + "\n");
}

TEST_F(LinkServerTest, AtMostFourPhones)
{
    listening();
    std::vector<std::shared_ptr<FakeLinkConnection>> phones;
    for (int i = 0; i < 4; ++i) {
        phones.push_back(transport.last().connect());
    }
    // A phone that finishes its handshake when four others already have is let go.
    auto late = transport.last().connect();
    for (auto& phone : phones) {
        phone->report(Connection::ready);
    }
    // The four earlier handshakes took every phone place, so this one is cancelled when it
    // completes.
    late->report(Connection::ready);
    EXPECT_TRUE(late->cancelled);
    auto fifth = transport.last().connect();
    EXPECT_TRUE(fifth->cancelled);
    // Once four phones are connected, a new connection is cancelled before it is ever started.
    EXPECT_FALSE(fifth->started);
    for (auto& phone : phones) {
        EXPECT_FALSE(phone->cancelled);
    }
}

TEST_F(LinkServerTest, ConnectionsInTheirHandshakeHoldNoPhonesPlace)
{
    listening();
    // Silent connections from one host: four may shake hands at once, the next is turned away.
    std::vector<std::shared_ptr<FakeLinkConnection>> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(transport.last().connect("198.51.100.7"));
        EXPECT_TRUE(silent.back()->started);
    }
    // A fifth concurrent handshake from the same host is cancelled without being started.
    auto turnedAway = transport.last().connect("198.51.100.7");
    EXPECT_TRUE(turnedAway->cancelled);
    EXPECT_FALSE(turnedAway->started);
    // A paired phone from elsewhere still gets in.
    auto phone = readyPhone();
    EXPECT_FALSE(phone->cancelled);
    EXPECT_EQ(reports.back(), (Report { "Connected to your iPhone", 1 }));

    // Silent connections from many hosts fill the pool.
    std::vector<std::shared_ptr<FakeLinkConnection>> crowd;
    // Fills the handshake pool up to `maxHandshakes`. Four places are held by the silent host, and
    // the ready phone no longer counts as a handshake.
    for (std::size_t i = 4; i < LinkServer::maxHandshakes; ++i) {
        crowd.push_back(transport.last().connect());
    }
    for (const auto& connection : silent) {
        EXPECT_FALSE(connection->cancelled);
    }
    // Once the pool is full, the host holding the most gives up its oldest for a newcomer, down to an
    // even share: of the four, one stays.
    for (std::size_t i = 0; i < 3; ++i) {
        auto newcomer = transport.last().connect();
        EXPECT_FALSE(newcomer->cancelled);
        for (std::size_t j = 0; j < silent.size(); ++j) {
            // Newcomer i cancels `silent[i]`, oldest first. After i = 2, `silent[0..2]` are gone
            // and the host is down to one.
            EXPECT_EQ(silent[j]->cancelled, j <= i) << i << " " << j;
        }
    }
    auto last = transport.last().connect();
    // With the pool full and no host above an even share, a newcomer is refused outright.
    EXPECT_TRUE(last->cancelled);
    EXPECT_FALSE(last->started);
    EXPECT_FALSE(silent[3]->cancelled);
}

TEST_F(LinkServerTest, HandshakeMustFinishWithinEightSeconds)
{
    listening();
    auto slow = transport.last().connect();
    executor.advance(4);
    auto quick = readyPhone();
    reports.clear();
    executor.advance(4);
    // `slow` started at 0 s and is cancelled at 8 s. `quick` connected at 4 s and finished its
    // handshake, so no deadline applies to it.
    EXPECT_TRUE(slow->cancelled);
    EXPECT_FALSE(quick->cancelled);
    EXPECT_EQ(reports, (std::vector<Report> { { "Connected to your iPhone", 1 } }));
    executor.advance(8);
    // At 16 s a ready phone has no time limit.
    EXPECT_FALSE(quick->cancelled);
}

TEST_F(LinkServerTest, AnythingFromThePhoneEndsIt)
{
    listening();
    auto phone = readyPhone();
    reports.clear();
    // Any data from the phone ends its connection, and the count falls to 0.
    phone->peerSends();
    executor.runUntilIdle();
    EXPECT_TRUE(phone->cancelled);
    EXPECT_EQ(reports, (std::vector<Report> { { "Ready for your iPhone", 0 } }));
}

TEST_F(LinkServerTest, FailedSendEndsThePhone)
{
    listening();
    auto phone = readyPhone();
    auto other = readyPhone();
    reports.clear();
    // A failed send cancels only that phone. The other keeps the count at 1.
    phone->finishSend(false);
    EXPECT_TRUE(phone->cancelled);
    EXPECT_EQ(reports, (std::vector<Report> { { "Connected to your iPhone", 1 } }));
}

TEST_F(LinkServerTest, RestartDropsEveryPhoneAndIgnoresTheOldListener)
{
    auto& old = listening();
    auto phone = readyPhone();
    // Restarting with a new credential cancels the old listener and every phone.
    server->start(credential(2));
    executor.runUntilIdle();
    EXPECT_TRUE(old.cancelled);
    EXPECT_TRUE(phone->cancelled);
    EXPECT_EQ(transport.last().serviceName, credential(2).id);

    reports.clear();
    old.report(Listener::failed);
    phone->report(Connection::failed);
    // Late events from the old listener and its phones are ignored.
    EXPECT_TRUE(reports.empty());
    transport.last().report(Listener::ready);
    EXPECT_EQ(reports, (std::vector<Report> { { "Ready for your iPhone", 0 } }));
}

TEST_F(LinkServerTest, StopReportsOffAndLaterChecksStayQuiet)
{
    auto& listener = listening();
    auto pending = listener.connect();
    server->stop();
    executor.runUntilIdle();
    EXPECT_TRUE(listener.cancelled);
    EXPECT_TRUE(pending->cancelled);
    EXPECT_EQ(reports, (std::vector<Report> { { "Computer sharing is off", 0 } }));
    // 10 s passes the 8 s handshake deadline of the cancelled connection, yet no further report
    // appears after stop.
    executor.advance(10);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(LinkServerTest, ListenerFailureDropsEverything)
{
    auto& listener = listening();
    auto phone = readyPhone();
    reports.clear();
    listener.report(Listener::failed);
    executor.runUntilIdle();
    EXPECT_TRUE(phone->cancelled);
    // A failed listener cancels every phone and reports a single failure text.
    EXPECT_EQ(reports, (std::vector<Report> { { "Connection stopped. Try enabling pairing again.", 0 } }));
}

TEST_F(LinkServerTest, PublishWhileIdleIsKeptForTheNextPhone)
{
    publish(snapshot());
    listening();
    auto phone = readyPhone();
    // A day published before any listener starts is the first thing the first phone gets.
    EXPECT_EQ(phone->sent, std::vector<std::string> { snapshot().json() + "\n" });
}

} // namespace
} // namespace nocturo
