#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nocturo::async {
class Executor;
}

namespace nocturo::platform {

// What a phone-link listener is made with: TLS 1.2 with the one pre-shared-key suite
// (PSK-AES128-GCM-SHA256), the key and the identity the phone must present, TCP keepalive, and the
// DNS-SD service it is advertised as once listening.
struct LinkParameters {
    std::vector<std::uint8_t> psk;
    std::string identity;
    double keepaliveIdle = 15; // seconds
    // A phone whose network went away without a word answers neither keepalive probes nor the day's
    // lines: after this long without an acknowledgement it is dropped, so it cannot hold one of the
    // four places until the kernel's retransmissions give up a quarter of an hour later.
    double keepaliveInterval = 5; // seconds
    double silenceLimit = 15; // seconds of unacknowledged data or probes
    bool peerToPeer = true;
};

// One accepted phone connection. Every call and every callback happens on the transport's queue.
class LinkConnection {
public:
    enum class State { setup, waiting, preparing, ready, failed, cancelled };

    virtual ~LinkConnection() = default;

    virtual void setStateHandler(std::function<void(State)> handler) = 0;
    // Who is at the other end, as far as sharing out handshakes goes: the peer's IPv4 address, or the
    // /64 network of its IPv6 address (one host may hold a whole /64).
    virtual std::string peerHost() const = 0;
    virtual void start() = 0;
    // Writes `bytes` and keeps the stream open; `done(ok)` runs once they are handed over or failed.
    virtual void send(std::string bytes, std::function<void(bool ok)> done) = 0;
    // Waits for one byte from the peer; `done` runs on a byte, the end of the stream or an error.
    virtual void receiveOne(std::function<void()> done) = 0;
    // Closes at once; a cancelled connection reports `cancelled` and nothing more.
    virtual void cancel() = 0;
};

// A listener on a port of the system's choice. Every call and every callback happens on the queue.
class LinkListener {
public:
    enum class State { setup, waiting, ready, failed, cancelled };

    virtual ~LinkListener() = default;

    // The DNS-SD instance name and type ("_duskward._tcp") to advertise once listening.
    virtual void setService(std::string name, std::string type) = 0;
    virtual void setStateHandler(std::function<void(State)> handler) = 0;
    virtual void setConnectionHandler(std::function<void(std::shared_ptr<LinkConnection>)> handler) = 0;
    virtual void start() = 0;
    virtual void cancel() = 0;
};

// Thrown when a listener cannot be made; what() is shown to the user.
class LinkTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes listeners, and owns the serial queue on which they and their connections run.
class LinkTransport {
public:
    virtual ~LinkTransport() = default;

    // Called on the main thread; throws LinkTransportError.
    virtual std::shared_ptr<LinkListener> makeListener(const LinkParameters& parameters) = 0;
    // The one serial queue of the link; thread-safe to post to.
    virtual async::Executor& queue() = 0;
};

} // namespace nocturo::platform
