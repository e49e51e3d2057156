/*
 * Provides browser sessions for tests that share one State block with the FakeBrowser that made
 * them. The factory records each callback scheme and builds a FakeSession, and start() records the
 * page it opened. The test then makes the newest session report through complete() or fail(). A
 * report is posted to the current executor rather than called at once, and the session drops its
 * completion when it posts, so it reports at most once. Each session holds a flag that its
 * destructor clears, so a report posted for a session that has since been destroyed is dropped
 * when it runs.
 */
#include "support/FakeBrowser.h"

#include "async/Executor.h"
#include "base/Url.h"

namespace nocturo::test {

class FakeSession;

// Shared through shared_ptr by the browser, the factory closure and every session. newest points
// at the last session constructed without owning it, and that session's destructor clears it, so
// the browser does not follow it after destruction.
struct FakeBrowser::State {
    bool startSucceeds = true;
    std::vector<std::string> opened;
    std::vector<std::string> schemes;
    std::size_t cancels = 0;
    FakeSession* newest = nullptr;
};

class FakeSession final : public platform::BrowserSession {
public:
    FakeSession(std::shared_ptr<FakeBrowser::State> state, std::string url, Completion completion)
        : state_(std::move(state))
        , url_(std::move(url))
        , completion_(std::move(completion))
    {
        state_->newest = this;
    }
    ~FakeSession() override
    {
        *alive_ = false;
        if (state_->newest == this) {
            state_->newest = nullptr;
        }
    }

    bool start() override
    {
        // A second start() returns false without recording again. startSucceeds is read at call
        // time, so setStartSucceeds also affects sessions that were made but not yet started.
        if (started_ || !state_->startSucceeds) {
            return false;
        }
        started_ = true;
        state_->opened.push_back(url_);
        return true;
    }
    void cancel() override
    {
        // cancels counts every call, even when report() then does nothing because the session is
        // not waiting.
        ++state_->cancels;
        report(std::nullopt,
            std::make_exception_ptr(
                platform::BrowserSessionError(platform::BrowserSessionError::Code::canceledLogin)));
    }

    bool waiting() const { return started_ && completion_ != nullptr; }

    void report(std::optional<std::string> url, std::exception_ptr error)
    {
        if (!waiting()) {
            return;
        }
        // The completion moves into the task and the alive flag is held weakly. If the session is
        // destroyed before the executor runs the task, lock() fails or *live is false, and done is
        // dropped without being called.
        async::Executor::current().post([alive = std::weak_ptr<bool>(alive_), done = std::move(completion_),
                                            url = std::move(url), error]() mutable {
            const auto live = alive.lock();
            if (live && *live) {
                done(std::move(url), error);
            }
        });
        // Cleared explicitly because the state of a moved-from std::function is unspecified. This
        // is what makes waiting() false after the first report.
        completion_ = nullptr;
    }

private:
    std::shared_ptr<FakeBrowser::State> state_;
    std::string url_;
    Completion completion_;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

FakeBrowser::FakeBrowser()
    : state_(std::make_shared<State>())
{
}

FakeBrowser::~FakeBrowser() = default;

platform::BrowserSessionFactory FakeBrowser::factory()
{
    return [state = state_](std::string url, std::string scheme,
               platform::BrowserSession::Completion completion) -> std::unique_ptr<platform::BrowserSession> {
        // A scheme is recorded for every session made, even one whose start() fails or is never
        // called.
        state->schemes.push_back(std::move(scheme));
        return std::make_unique<FakeSession>(state, std::move(url), std::move(completion));
    };
}

void FakeBrowser::setStartSucceeds(bool succeeds)
{
    state_->startSucceeds = succeeds;
}
const std::vector<std::string>& FakeBrowser::opened() const
{
    return state_->opened;
}
const std::vector<std::string>& FakeBrowser::schemes() const
{
    return state_->schemes;
}
std::size_t FakeBrowser::cancels() const
{
    return state_->cancels;
}

std::optional<std::string> FakeBrowser::lastState() const
{
    // Also yields nullopt when the last page does not parse as a URL or has no state item.
    if (state_->opened.empty()) {
        return std::nullopt;
    }
    const auto url = base::Url::parse(state_->opened.back());
    return url ? url->queryValue("state") : std::nullopt;
}

bool FakeBrowser::waiting() const
{
    return state_->newest && state_->newest->waiting();
}

void FakeBrowser::complete(std::string callbackUrl)
{
    // complete() and fail() do nothing when no session exists. report() also ignores them unless
    // the newest session has started and has not reported yet.
    if (state_->newest) {
        state_->newest->report(std::move(callbackUrl), nullptr);
    }
}

void FakeBrowser::fail(std::exception_ptr error)
{
    if (state_->newest) {
        state_->newest->report(std::nullopt, std::move(error));
    }
}

} // namespace nocturo::test
