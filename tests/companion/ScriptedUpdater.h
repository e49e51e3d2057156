#pragma once

#include <string>

#include "async/Signal.h"
#include "platform/Updater.h"

namespace nocturo::test {

// An update framework driven by the test: it says what the framework would ask and tell.
class ScriptedUpdater final : public platform::Updater {
public:
    platform::Updater::Delegate* delegate = nullptr;
    int starts = 0;
    int checks = 0;
    bool canCheck = false;

    void start(Delegate& d) override
    {
        delegate = &d;
        ++starts;
    }
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return canCheck; }
    async::Subscription observeCanCheck(std::function<void(bool)> fn) override
    {
        fn(canCheck);
        return changed_.connect(std::move(fn));
    }

    void setCanCheck(bool value)
    {
        canCheck = value;
        changed_.emit(value);
    }

private:
    async::Signal<bool> changed_;
};

} // namespace nocturo::test
