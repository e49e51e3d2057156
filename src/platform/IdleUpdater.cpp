/*
 * An Updater that never updates: starting and checking do nothing, and checks always report
 * unavailable.
 */
#include "platform/Updater.h"

namespace nocturo::platform {

namespace {

class IdleUpdater final : public Updater {
public:
    void start(Delegate&) override { }
    void checkForUpdates() override { }
    bool canCheckForUpdates() const override { return false; }
    async::Subscription observeCanCheck(std::function<void(bool)> fn) override
    {
        // Reports false once, right away, and returns an empty subscription, since the value never
        // changes.
        fn(false);
        return {};
    }
};

} // namespace

std::unique_ptr<Updater> makeIdleUpdater()
{
    return std::make_unique<IdleUpdater>();
}

} // namespace nocturo::platform
