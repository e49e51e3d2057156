#include "link/LinkServer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "async/Executor.h"

namespace nocturo {

using platform::LinkConnection;
using platform::LinkListener;

struct LinkServer::Core : std::enable_shared_from_this<Core> {
    using Id = std::uint64_t;

    explicit Core(platform::LinkTransport& transport)
        : transport(transport)
    {
    }

    platform::LinkTransport& transport;
    // Asked for when first used: the server's thread starts with the link, not with the application.
    async::Executor& queue() { return transport.queue(); }
    StateHandler onState;

    // Touched on the queue only.
    std::shared_ptr<LinkListener> listener;
    std::map<Id, std::shared_ptr<LinkConnection>> peers;
    // Connections still in their handshake, oldest first (ids only grow), with their peer's host.
    std::map<Id, std::string> handshaking;
    std::set<Id> ready;
    std::set<Id> sending;
    std::optional<LinkSnapshot> snapshot;
    Id nextId = 0;

    void report(const char* text, std::size_t count)
    {
        if (onState) {
            onState(text, static_cast<int>(count));
        }
    }

    void listen(std::shared_ptr<LinkListener> next, std::string name)
    {
        stopOnQueue();
        listener = next;
        listener->setService(std::move(name), serviceType);
        std::weak_ptr<Core> weak = shared_from_this();
        std::weak_ptr<LinkListener> weakListener = next;
        listener->setStateHandler([weak, weakListener](LinkListener::State state) {
            auto core = weak.lock();
            if (core) {
                core->listenerState(weakListener.lock().get(), state);
            }
        });
        listener->setConnectionHandler([weak](std::shared_ptr<LinkConnection> connection) {
            if (auto core = weak.lock()) {
                core->accept(std::move(connection));
            }
        });
        listener->start();
    }

    void listenerState(const LinkListener* who, LinkListener::State state)
    {
        // Late events of a replaced or stopped listener.
        if (who != listener.get()) {
            return;
        }
        switch (state) {
        case LinkListener::State::waiting:
            report(waitingText, 0);
            break;
        case LinkListener::State::failed:
            stopOnQueue();
            report(failedText, 0);
            break;
        case LinkListener::State::ready:
            report(readyText, ready.size());
            break;
        default:
            break;
        }
    }

    // Whether a new handshake from `host` may begin. A host at its share is turned away. When the pool
    // is full, the host holding the most handshakes gives up its oldest, as long as it still holds more
    // than the newcomer's host then does: hosts end up with even shares, and a phone's one handshake
    // is never pushed out by someone else's many.
    bool roomForHandshake(const std::string& host)
    {
        std::map<std::string, std::size_t> held;
        for (const auto& [id, who] : handshaking) {
            ++held[who];
        }
        const std::size_t mine = held[host];
        if (mine >= handshakesPerHost) {
            return false;
        }
        if (handshaking.size() < maxHandshakes) {
            return true;
        }
        const auto most = std::max_element(
            held.begin(), held.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        if (most->second <= mine + 1) {
            return false;
        }
        for (const auto& [id, who] : handshaking) {
            if (who == most->first) {
                remove(id); // ids only grow: the host's oldest
                break;
            }
        }
        return true;
    }

    void accept(std::shared_ptr<LinkConnection> connection)
    {
        if (ready.size() >= maxPeers || !roomForHandshake(connection->peerHost())) {
            connection->cancel();
            return;
        }
        const Id id = ++nextId;
        peers[id] = connection;
        handshaking[id] = connection->peerHost();
        std::weak_ptr<Core> weak = shared_from_this();
        std::weak_ptr<LinkConnection> weakConnection = connection;
        connection->setStateHandler([weak, weakConnection, id](LinkConnection::State state) {
            auto core = weak.lock();
            if (core) {
                core->connectionState(id, weakConnection.lock().get(), state);
            }
        });
        connection->start();
        queue().after(readyLimit, async::Clock::uptime, [weak, id] {
            auto core = weak.lock();
            if (core && !core->ready.contains(id)) {
                core->remove(id);
            }
        });
    }

    void connectionState(Id id, const LinkConnection* who, LinkConnection::State state)
    {
        const auto found = peers.find(id);
        if (found == peers.end() || found->second.get() != who) {
            return;
        }
        switch (state) {
        case LinkConnection::State::ready: {
            handshaking.erase(id);
            // Four phones finished first.
            if (ready.size() >= maxPeers) {
                remove(id);
                break;
            }
            ready.insert(id);
            report(connectedText, ready.size());
            send(id);
            const auto still = peers.find(id);
            if (still != peers.end()) {
                std::weak_ptr<Core> weak = shared_from_this();
                // Anything from the phone, its end of stream or an error ends the connection.
                still->second->receiveOne([weak, id] {
                    if (auto core = weak.lock()) {
                        core->queue().post([weak, id] {
                            if (auto core = weak.lock()) {
                                core->remove(id);
                            }
                        });
                    }
                });
            }
            break;
        }
        case LinkConnection::State::failed:
        case LinkConnection::State::cancelled:
            remove(id);
            break;
        default:
            break;
        }
    }

    void publishOnQueue(std::optional<LinkSnapshot> next)
    {
        snapshot = std::move(next);
        const std::set<Id> targets = ready;
        for (Id id : targets) {
            send(id);
        }
    }

    void send(Id id)
    {
        const auto found = peers.find(id);
        // Nothing is queued behind a send in flight: a slow phone gets the next publish instead.
        if (found == peers.end() || !ready.contains(id) || sending.contains(id)) {
            return;
        }
        std::string body = LinkSnapshot::line(snapshot, queue().now(async::Clock::wall) * 1000);
        sending.insert(id);
        std::weak_ptr<Core> weak = shared_from_this();
        found->second->send(std::move(body), [weak, id](bool ok) {
            auto core = weak.lock();
            if (!core) {
                return;
            }
            core->sending.erase(id);
            if (!ok) {
                core->remove(id);
            }
        });
    }

    void remove(Id id)
    {
        std::shared_ptr<LinkConnection> connection;
        if (const auto found = peers.find(id); found != peers.end()) {
            connection = std::move(found->second);
            peers.erase(found);
        }
        handshaking.erase(id);
        ready.erase(id);
        sending.erase(id);
        if (connection) {
            connection->cancel();
        }
        if (listener) {
            if (ready.empty()) {
                report(readyText, 0);
            } else {
                report(connectedText, ready.size());
            }
        }
    }

    void stopOnQueue()
    {
        if (listener) {
            listener->cancel();
            listener.reset();
        }
        auto held = std::move(peers);
        peers.clear();
        handshaking.clear();
        ready.clear();
        sending.clear();
        for (auto& [id, connection] : held) {
            connection->cancel();
        }
    }
};

LinkServer::LinkServer(platform::LinkTransport& transport)
    : core_(std::make_shared<Core>(transport))
{
}

LinkServer::~LinkServer()
{
    // Never started: no listener or phone to let go of, and the queue may already be gone.
    if (!started_) {
        return;
    }
    // The last reference goes on the queue, after everything already handed to it; a released server
    // reports nothing more.
    core_->queue().postFromAnyThread([core = std::move(core_)] {
        core->onState = nullptr;
        core->stopOnQueue();
    });
}

void LinkServer::setStateHandler(StateHandler handler)
{
    core_->onState = std::move(handler);
}

void LinkServer::start(const LinkCredential& credential)
{
    auto listener = core_->transport.makeListener(credential.parameters());
    if (!started_) {
        started_ = true;
        publish(std::exchange(unsent_, std::nullopt));
    }
    core_->queue().postFromAnyThread(
        [core = core_, listener = std::move(listener), name = credential.id]() mutable {
            core->listen(std::move(listener), std::move(name));
        });
}

void LinkServer::publish(std::optional<LinkSnapshot> snapshot)
{
    // Until the link first starts there is no server thread to hand the day to.
    if (!started_) {
        unsent_ = std::move(snapshot);
        return;
    }
    core_->queue().postFromAnyThread([core = core_, snapshot = std::move(snapshot)]() mutable {
        core->publishOnQueue(std::move(snapshot));
    });
}

void LinkServer::stop()
{
    core_->queue().postFromAnyThread([core = core_] {
        core->stopOnQueue();
        core->report(offText, 0);
    });
}

} // namespace nocturo
