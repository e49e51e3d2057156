#pragma once

#include "async/ManualExecutor.h"
#include "async/NotificationCenter.h"
#include "link/FakeLinkTransport.h"
#include "platform/MemoryDefaults.h"
#include "support/InMemorySecretStore.h"

namespace nocturo::test {

// What the sharing model stands on in tests: the manual executor (also the link's queue) at
// 2026-03-01 12:00 in São Paulo, in-memory defaults and secrets, and a scripted link transport.
struct LinkPlatform {
    static constexpr double noon = 1772377200;

    async::ManualExecutor executor { noon };
    async::ExecutorScope scope { executor };
    async::NotificationCenter center { &executor };
    platform::MemoryDefaults defaults { &center };
    InMemorySecretStore secrets;
    FakeLinkTransport transport { executor };
};

} // namespace nocturo::test
