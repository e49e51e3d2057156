#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/LinkCredential.h"
#include "link/LinkSnapshot.h"
#include "platform/LinkTransport.h"

namespace nocturo {

// The computer's end of the phone link: listens on a port of the system's choice, advertised as
// "_duskward._tcp" under the credential's id, admits at most four phones, and pushes the latest day
// summary to each ready phone as one JSON line.
//
// Only a phone that has finished the handshake with the pairing key holds one of the four places;
// connections still in their handshake wait in a pool of their own, where each host has a bounded
// and, once the pool is full, an even share, so nobody on the network can keep a paired phone out by
// connecting and saying nothing. It reads nothing from the phones: one that sends
// anything, or closes its side, is dropped.
//
// All state lives on the transport's serial queue; the calls below only hand work to it. State reports
// (text, ready phones) come on the queue, so their receiver must move to its own thread first.
class LinkServer {
public:
    using StateHandler = std::function<void(const std::string& text, int peers)>;

    static constexpr const char* serviceType = "_duskward._tcp";
    static constexpr const char* waitingText = "Check that the Avahi daemon is running";
    static constexpr const char* failedText = "Connection stopped. Try enabling pairing again.";
    static constexpr const char* readyText = "Ready for your iPhone";
    static constexpr const char* connectedText = "Connected to your iPhone";
    static constexpr const char* offText = "Computer sharing is off";
    static constexpr std::size_t maxPeers = 4;
    // Connections in their handshake at once, and at once from one host.
    static constexpr std::size_t maxHandshakes = 16;
    static constexpr std::size_t handshakesPerHost = 4;
    // A phone that has not finished its handshake by then is dropped.
    static constexpr double readyLimit = 8.0;

    explicit LinkServer(platform::LinkTransport& transport);
    ~LinkServer();
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    // Set once, before the first start.
    void setStateHandler(StateHandler handler);

    // Makes the listener here (throws platform::LinkTransportError when it cannot), then on the queue
    // drops the previous listener and every phone and starts listening under the credential.
    void start(const LinkCredential& credential);
    // Keeps the snapshot (none: nothing valid to give) and sends it to every ready phone.
    void publish(std::optional<LinkSnapshot> snapshot);
    // Drops the listener and every phone, then reports "Computer sharing is off".
    void stop();

private:
    struct Core;
    std::shared_ptr<Core> core_;
    bool started_ = false;
    // The day published before the first start, handed to the server when it starts.
    std::optional<LinkSnapshot> unsent_;
};

} // namespace nocturo
