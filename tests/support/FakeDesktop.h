#pragma once

#include <deque>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "async/Continuation.h"
#include "platform/Notifications.h"
#include "platform/Workspace.h"

namespace nocturo::test {

// Notifications that record what was posted. The permission is set by the test; an add can be held
// until the test settles it.
class FakeNotifications final : public platform::Notifications {
public:
    struct Posted {
        std::string identifier;
        Content content;
    };

    Authorization permission = Authorization::authorized;
    bool holdAdds = false;
    bool failAdds = false;
    std::vector<Posted> posted;
    int authorizationReads = 0;
    int requests = 0;

    async::Task<Authorization> authorization() override
    {
        ++authorizationReads;
        co_return permission;
    }
    async::Task<bool> requestAuthorization() override
    {
        ++requests;
        co_return permission == Authorization::authorized;
    }
    async::Task<void> add(std::string identifier, Content content) override
    {
        posted.push_back({ identifier, content });
        if (holdAdds) {
            auto hold = [this](async::Continuation<void> done) -> async::CancelFunction {
                held.push_back(done);
                return {};
            };
            co_await async::awaitCallback<void>(hold);
        }
        if (failAdds) {
            throw Error("refused");
        }
    }

    // Settles the oldest held add (it then fails when failAdds is set).
    void release()
    {
        auto done = std::move(held.front());
        held.pop_front();
        done.resume();
    }
    std::deque<async::Continuation<void>> held;
};

class RecordingWorkspace final : public platform::Workspace {
public:
    bool open(const std::string& url) override
    {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

} // namespace nocturo::test
