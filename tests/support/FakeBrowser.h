#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BrowserSession.h"

namespace nocturo::test {

// Browser sessions for unit tests. Records what each session opened and answers only when the test
// says, through the session's completion on a later turn of the current executor, like the real one:
// cancel() reports a cancelled login, and a destroyed session reports nothing.
class FakeBrowser {
public:
    FakeBrowser();
    ~FakeBrowser();

    platform::BrowserSessionFactory factory();

    // start() of the coming sessions answers this.
    void setStartSucceeds(bool succeeds);

    const std::vector<std::string>& opened() const; // page of each started session
    const std::vector<std::string>& schemes() const; // callback scheme of each session made
    std::size_t cancels() const;
    // The "state" query value of the last opened page.
    std::optional<std::string> lastState() const;
    // The newest session has started and not reported yet.
    bool waiting() const;

    // The newest session reports a callback URL, or ends with an error.
    void complete(std::string callbackUrl);
    void fail(std::exception_ptr error);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace nocturo::test
