#pragma once

#include <functional>
#include <memory>
#include <string>

#include "async/Signal.h"
#include "companion/UpdateState.h"
#include "platform/Updater.h"

namespace nocturo {

// The application's side of the software-update framework: starts the updater and answers its
// user-interface questions. Updates found by a background check are held in `state.ready` and
// announced through `onUpdateFound` rather than pushed into the user's face.
class Updates final : private platform::Updater::Delegate {
public:
    // `controller` is the framework (none: an updater that can never check); `bringToFront` raises
    // the application so that the framework's own window is seen. Starts nothing.
    explicit Updates(
        std::unique_ptr<platform::Updater> controller = nullptr, std::function<void()> bringToFront = {});
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    UpdateState state;
    // Called with the display version of an update found in the background.
    std::function<void(const std::string&)> onUpdateFound;

    // Starts the updater, wires `state.check` and follows the can-check flag. Once per process; a
    // second call does nothing.
    void start();

private:
    bool supportsGentleScheduledUpdateReminders() override;
    bool shouldHandleShowingScheduledUpdate(bool immediateFocus) override;
    void willHandleShowingUpdate(
        bool handleShowingUpdate, const std::string& displayVersion, bool userInitiated) override;
    void didGiveUserAttention() override;
    void willFinishUpdateSession() override;

    std::unique_ptr<platform::Updater> controller_;
    std::function<void()> bringToFront_;
    async::Subscription canCheck_;
    bool started_ = false;
};

} // namespace nocturo
