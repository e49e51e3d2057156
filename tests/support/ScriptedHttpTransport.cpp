/*
 * Answers each started request at once from the front of the script or, when nothing is scripted,
 * queues it until respond() gives it an outcome. Every answer, whether scripted, responded or
 * cancelled, goes through settle(). settle() marks the call settled and posts its completion to
 * the executor, so a completion never runs inside start() or respond(), and a call is answered at
 * most once.
 */
#include "support/ScriptedHttpTransport.h"

#include <algorithm>
#include <utility>

namespace nocturo::test {

using platform::HttpFailure;
using platform::HttpOutcome;

HttpOutcome ScriptedHttpTransport::reply(int status, std::string body, platform::HttpHeaders headers)
{
    return HttpOutcome::of({ status, std::move(headers), std::move(body) });
}

HttpOutcome ScriptedHttpTransport::failure(HttpFailure failure)
{
    return HttpOutcome::failed(failure);
}

void ScriptedHttpTransport::enqueue(HttpOutcome outcome)
{
    script_.push_back(std::move(outcome));
}

bool ScriptedHttpTransport::respond(HttpOutcome outcome)
{
    // Calls already settled by a cancellation stay in the queue. They are dropped here until an
    // open one is found.
    while (!waiting_.empty()) {
        auto call = waiting_.front();
        waiting_.pop_front();
        if (!call->settled) {
            settle(call, std::move(outcome));
            return true;
        }
    }
    return false;
}

std::size_t ScriptedHttpTransport::waiting() const
{
    return static_cast<std::size_t>(
        std::count_if(waiting_.begin(), waiting_.end(), [](const auto& call) { return !call->settled; }));
}

void ScriptedHttpTransport::settle(const std::shared_ptr<Call>& call, HttpOutcome outcome)
{
    call->settled = true;
    executor_.post([completion = std::move(call->completion), outcome = std::move(outcome)]() mutable {
        completion(std::move(outcome));
    });
}

platform::HttpTransport::Cancel ScriptedHttpTransport::start(
    platform::HttpRequest request, Completion completion)
{
    requests_.push_back(std::move(request));
    auto call = std::make_shared<Call>();
    call->completion = std::move(completion);
    if (!script_.empty()) {
        settle(call, std::move(script_.front()));
        script_.pop_front();
    } else {
        waiting_.push_back(call);
    }
    // The cancel callable holds the call only weakly. Once the call is settled, cancelling does
    // nothing and is not counted.
    std::weak_ptr<Call> weak = call;
    return [this, weak] {
        auto call = weak.lock();
        if (call && !call->settled) {
            ++cancellations_;
            settle(call, HttpOutcome::failed(HttpFailure::cancelled));
        }
    };
}

} // namespace nocturo::test
