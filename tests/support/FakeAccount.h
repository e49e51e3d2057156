/*
 * Provides an Account for tests whose overridden service calls each go through a ScriptedCall. A
 * test can queue outcomes before a call or answer held calls afterwards, and the waiting coroutine
 * continues through its continuation. Calls that take arguments also record them in public
 * vectors, so a test can check what was asked. Session changes bump the inherited generation_
 * before running onSessionChange. The transport and secret store the base Account is built on live
 * in Parts, which parts_ owns.
 */
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "account/Account.h"
#include "account/AccountError.h"
#include "async/Continuation.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedHttpTransport.h"

namespace nocturo::test {

// One service call of the fake account: answered from a queue of outcomes when one is there, else
// held until the test answers it. Either way the caller resumes on a later turn, as with the network.
template <class T> class ScriptedCall {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Outcome = std::variant<Value, std::exception_ptr>;

    // Queued outcomes are used oldest first, one per call, and only calls that find the queue
    // empty are held.
    void enqueue(Outcome outcome) { queued_.push_back(std::move(outcome)); }
    void enqueueError(AccountError error) { enqueue(std::make_exception_ptr(error)); }

    // Answers the oldest held call; false when none is held.
    bool answer(Outcome outcome)
    {
        if (held_.empty()) {
            return false;
        }
        // Taken off the queue before settling, so held_ already leaves it out when the
        // continuation runs.
        auto done = std::move(held_.front());
        held_.pop_front();
        settle(done, std::move(outcome));
        return true;
    }
    bool answerError(AccountError error) { return answer(std::make_exception_ptr(error)); }

    int calls() const { return calls_; }
    std::size_t held() const { return held_.size(); }

    // calls_ counts every call, queued or held. For example, one enqueued outcome and two calls
    // give calls() 2 and held() 1.
    async::Task<T> call()
    {
        ++calls_;
        // Captures this, so the ScriptedCall must outlive any call still waiting for its answer.
        auto answer = [this](async::Continuation<T> done) -> async::CancelFunction {
            if (!queued_.empty()) {
                auto outcome = std::move(queued_.front());
                queued_.pop_front();
                settle(done, std::move(outcome));
            } else {
                held_.push_back(done);
            }
            return {};
        };
        co_return co_await async::awaitCallback<T>(answer);
    }

private:
    // For a void call, Value is std::monostate, so success resumes with no value. Any
    // exception_ptr outcome fails the call instead.
    static void settle(async::Continuation<T>& done, Outcome outcome)
    {
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
            done.fail(*error);
        } else if constexpr (std::is_void_v<T>) {
            done.resume();
        } else {
            done.resume(std::move(std::get<Value>(outcome)));
        }
    }

    std::deque<Outcome> queued_;
    std::deque<async::Continuation<T>> held_;
    int calls_ = 0;
};

// An Account whose service calls the test scripts; no request ever leaves it.
class FakeAccount final : public Account {
public:
    explicit FakeAccount(async::Executor& executor)
        : FakeAccount(executor, std::make_unique<Parts>(executor))
    {
    }

    // Each ScriptedCall scripts one service method. The vectors record the arguments of each call
    // in call order, even when that call then fails.
    ScriptedCall<HostedStatus> statusCalls;
    ScriptedCall<void> nightPassCalls;
    ScriptedCall<std::vector<HostedDevice>> deviceCalls;
    ScriptedCall<AccessStanding> accessCalls;
    ScriptedCall<AccessStanding> joinCalls;
    ScriptedCall<InviteList> inviteCalls;
    ScriptedCall<HostedInvite> createCalls;
    ScriptedCall<void> revokeCalls;
    std::vector<std::string> joinedCodes;
    std::vector<std::optional<std::string>> createdLabels;
    std::vector<std::string> revokedIds;
    ScriptedCall<HandoffCode> handoffCalls;
    std::vector<int> nightPassMinutes;
    ScriptedCall<MintedDevice> mintCalls;
    ScriptedCall<void> removeDeviceCalls;
    std::vector<std::string> mintedClients;
    std::vector<std::string> removedDevices;

    // A session change as the account makes it: new epoch, then the feed's handler.
    void signIn(std::string address)
    {
        email = std::move(address);
        changeSession();
    }
    void signOutNow()
    {
        email = std::nullopt;
        changeSession();
    }
    void changeSession()
    {
        // The generation moves before the handler runs, so the handler already sees the new
        // session.
        ++generation_;
        if (onSessionChange) {
            onSessionChange();
        }
    }
    // Changes the epoch without running onSessionChange.
    void bumpGeneration() { ++generation_; }

    async::Task<HostedStatus> status() override { return statusCalls.call(); }
    async::Task<void> nightPass(int minutes) override
    {
        nightPassMinutes.push_back(minutes);
        return nightPassCalls.call();
    }
    async::Task<std::vector<HostedDevice>> devices() override { return deviceCalls.call(); }
    async::Task<AccessStanding> accessStanding() override { return accessCalls.call(); }
    // Only the client is recorded; the other two arguments are dropped.
    async::Task<MintedDevice> mintDevice(std::string client, std::string, std::optional<std::string>) override
    {
        mintedClients.push_back(std::move(client));
        return mintCalls.call();
    }
    async::Task<void> removeDevice(std::string id) override
    {
        removedDevices.push_back(std::move(id));
        return removeDeviceCalls.call();
    }
    async::Task<AccessStanding> join(std::string invite) override
    {
        joinedCodes.push_back(std::move(invite));
        return joinCalls.call();
    }
    async::Task<InviteList> invites() override { return inviteCalls.call(); }
    async::Task<HostedInvite> createInvite(std::optional<std::string> label) override
    {
        createdLabels.push_back(std::move(label));
        return createCalls.call();
    }
    async::Task<void> revokeInvite(std::string id) override
    {
        revokedIds.push_back(std::move(id));
        return revokeCalls.call();
    }
    async::Task<HandoffCode> handoff() override { return handoffCalls.call(); }

private:
    // The transport and store must exist before the base Account receives references to them. A
    // plain member would be built after the base class, so they are made on the heap first and
    // passed in.
    struct Parts {
        explicit Parts(async::Executor& executor)
            : transport(executor)
        {
        }
        ScriptedHttpTransport transport;
        InMemorySecretStore store;
    };
    // The base is built from the parameter's objects before parts_ takes ownership. The move keeps
    // them at the same heap address, so the references the base holds stay valid.
    FakeAccount(async::Executor& executor, std::unique_ptr<Parts> parts)
        : Account(executor, parts->transport, parts->store, BuildSettings::current(), false)
        , parts_(std::move(parts))
    {
    }
    // Keeps the transport and store alive as long as the FakeAccount.
    std::unique_ptr<Parts> parts_;
};

} // namespace nocturo::test
