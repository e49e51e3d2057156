#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/Executor.h"
#include "platform/LinkTransport.h"

namespace nocturo::test {

// A phone connection the test drives: it reports the states the test gives, records what is sent and
// holds each send and the one-byte receive until the test completes them.
class FakeLinkConnection final : public platform::LinkConnection {
public:
    explicit FakeLinkConnection(async::Executor& queue)
        : queue_(queue)
    {
    }

    void setStateHandler(std::function<void(State)> handler) override { handler_ = std::move(handler); }
    std::string peerHost() const override { return host; }
    void start() override { started = true; }
    void send(std::string bytes, std::function<void(bool)> done) override
    {
        sent.push_back(std::move(bytes));
        pendingSend = std::move(done);
    }
    void receiveOne(std::function<void()> done) override { pendingReceive = std::move(done); }
    // Like the network: the cancelled state follows on a later turn.
    void cancel() override
    {
        if (cancelled) {
            return;
        }
        cancelled = true;
        queue_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) {
                report(State::cancelled);
            }
        });
    }

    void report(State state)
    {
        if (handler_) {
            handler_(state);
        }
    }
    void finishSend(bool ok = true)
    {
        auto done = std::exchange(pendingSend, nullptr);
        done(ok);
    }
    // The phone wrote a byte or closed its side.
    void peerSends()
    {
        auto done = std::exchange(pendingReceive, nullptr);
        done();
    }

    std::string host = "192.0.2.10";
    bool started = false;
    bool cancelled = false;
    std::vector<std::string> sent;
    std::function<void(bool)> pendingSend;
    std::function<void()> pendingReceive;

private:
    async::Executor& queue_;
    std::function<void(State)> handler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FakeLinkListener final : public platform::LinkListener {
public:
    explicit FakeLinkListener(async::Executor& queue, platform::LinkParameters parameters)
        : parameters(std::move(parameters))
        , queue_(queue)
    {
    }

    void setService(std::string name, std::string type) override
    {
        serviceName = std::move(name);
        serviceType = std::move(type);
    }
    void setStateHandler(std::function<void(State)> handler) override { stateHandler_ = std::move(handler); }
    void setConnectionHandler(std::function<void(std::shared_ptr<platform::LinkConnection>)> handler) override
    {
        connectionHandler_ = std::move(handler);
    }
    void start() override { started = true; }
    void cancel() override { cancelled = true; }

    void report(State state) { stateHandler_(state); }
    // A phone connects (from `host`, by default each from a host of its own).
    std::shared_ptr<FakeLinkConnection> connect(std::string host = {})
    {
        auto connection = std::make_shared<FakeLinkConnection>(queue_);
        connection->host = host.empty() ? "192.0.2." + std::to_string(++hosts_) : std::move(host);
        connectionHandler_(connection);
        return connection;
    }

    platform::LinkParameters parameters;
    std::string serviceName;
    std::string serviceType;
    bool started = false;
    bool cancelled = false;

private:
    async::Executor& queue_;
    int hosts_ = 0;
    std::function<void(State)> stateHandler_;
    std::function<void(std::shared_ptr<platform::LinkConnection>)> connectionHandler_;
};

class FakeLinkTransport final : public platform::LinkTransport {
public:
    explicit FakeLinkTransport(async::Executor& queue)
        : queue_(queue)
    {
    }

    std::shared_ptr<platform::LinkListener> makeListener(const platform::LinkParameters& parameters) override
    {
        if (refuse) {
            throw platform::LinkTransportError(*refuse);
        }
        listeners.push_back(std::make_shared<FakeLinkListener>(queue_, parameters));
        return listeners.back();
    }
    async::Executor& queue() override
    {
        ++queueAsked;
        return queue_;
    }
    // How often the server's queue was asked for: the real one starts a thread on first use.
    int queueAsked = 0;

    FakeLinkListener& last() { return *listeners.back(); }

    std::vector<std::shared_ptr<FakeLinkListener>> listeners;
    std::optional<std::string> refuse;

private:
    async::Executor& queue_;
};

} // namespace nocturo::test
