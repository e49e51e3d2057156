#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "async/Executor.h"
#include "platform/HttpTransport.h"

namespace nocturo::test {

// HttpTransport for unit tests: records every request and answers from a script, through the
// test's executor so that completions are never inline.
class ScriptedHttpTransport final : public platform::HttpTransport {
public:
    // Completions are posted to this executor (usually the test's ManualExecutor).
    explicit ScriptedHttpTransport(async::Executor& executor)
        : executor_(executor)
    {
    }

    static platform::HttpOutcome reply(int status, std::string body = {}, platform::HttpHeaders headers = {});
    static platform::HttpOutcome failure(platform::HttpFailure failure);

    // Answers for the coming requests, in order. A request with nothing scripted waits for respond().
    void enqueue(platform::HttpOutcome outcome);
    // Answers the oldest request still waiting; false when none waits.
    bool respond(platform::HttpOutcome outcome);

    const std::vector<platform::HttpRequest>& requests() const { return requests_; }
    std::size_t waiting() const;
    std::size_t cancellations() const { return cancellations_; }

    Cancel start(platform::HttpRequest request, Completion completion) override;

private:
    struct Call {
        Completion completion;
        bool settled = false;
    };

    void settle(const std::shared_ptr<Call>& call, platform::HttpOutcome outcome);

    async::Executor& executor_;
    std::deque<platform::HttpOutcome> script_;
    std::vector<platform::HttpRequest> requests_;
    std::deque<std::shared_ptr<Call>> waiting_;
    std::size_t cancellations_ = 0;
};

} // namespace nocturo::test
