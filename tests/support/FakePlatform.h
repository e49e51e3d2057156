#pragma once

#include <memory>

#include "async/ManualExecutor.h"
#include "async/NotificationCenter.h"
#include "companion/Feed.h"
#include "platform/MemoryDefaults.h"
#include "support/FakeDesktop.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedHttpTransport.h"

namespace nocturo::test {

// What a feed runs on in tests: virtual time (from 2026-03-01 12:00 in São Paulo), in-memory defaults
// and secrets, a scripted network, recorded notifications and opened pages. Frames of tasks still
// waiting go with the executor: reset it before the objects those frames point into.
struct FakePlatform {
    std::unique_ptr<async::ManualExecutor> executor = std::make_unique<async::ManualExecutor>(1772377200);
    async::ExecutorScope scope { *executor };
    async::NotificationCenter center { executor.get() };
    platform::MemoryDefaults defaults { &center };
    ScriptedHttpTransport transport { *executor };
    InMemorySecretStore secrets;
    FakeNotifications notifications;
    RecordingWorkspace workspace;

    Feed::Services services()
    {
        return { *executor, defaults, transport, secrets, notifications, workspace, center };
    }
};

} // namespace nocturo::test
