#pragma once

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "devices/DevicesModel.h"
#include "devices/ToolFixture.h"
#include "support/FakeAccount.h"

namespace nocturo::test::devices {

inline const std::string prefixA = "abcdefgh2345";
inline const std::string prefixB = "zzzzzzzz7777";
inline const std::string mintedPrefix = "mmmmmmmm2222";
inline const std::string mintedId = "0b7c7f4e-3a1d-4c55-9f0e-2d8a6b1c9e70";

inline HostedDevice device(
    const std::string& id, const std::string& client, std::optional<std::string> prefix)
{
    return { id, client, "Pip's laptop", std::move(prefix), std::nullopt, std::nullopt };
}

inline MintedDevice minted()
{
    return { mintedId, mintedPrefix, deviceKey(mintedPrefix, 'M') };
}

// The devices model over a throw-away home folder, a fake account signed in and the manual executor.
class DevicesHarness : public ::testing::Test {
protected:
    DevicesHarness() { account.email = "pip@example.com"; }

    void run(async::Task<void> task)
    {
        async::spawn(std::move(task));
        executor.runUntilIdle();
    }
    // A refresh answered with `devices`.
    void refresh(std::vector<HostedDevice> devices, bool force = true)
    {
        account.deviceCalls.enqueue(std::move(devices));
        run(model.refresh(force));
    }
    // A tool connected earlier, with its key in its file.
    void keyed(const std::string& relative, const std::string& prefix)
    {
        home.put(relative, "{\"DUSKWARD_KEY\":\"" + deviceKey(prefix) + "\"}");
    }

    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    test::FakeAccount account { executor };
    ToolHome home;
    DevicesModel model { account, {}, home.path() };
};

} // namespace nocturo::test::devices
