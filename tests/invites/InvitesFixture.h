/*
 * Test fixture that gives each invites test an InvitesModel over a FakeAccount, driven by a
 * ManualExecutor. For the fixture's lifetime, the general pasteboard points at an in-memory one.
 * Helpers build invites, lists and standings on the build's web endpoint. run and result spawn a
 * task and drain the executor, so its effects or value can be checked on the next line.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "account/BuildSettings.h"
#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "invites/InvitesModel.h"
#include "platform/Pasteboard.h"
#include "support/FakeAccount.h"

namespace nocturo::test {

// A signed-in invites model over a scripted account, with the general pasteboard in memory.
class InvitesFixture : public ::testing::Test {
protected:
    // Giving the account an email starts every test signed in; tests sign out by clearing it.
    InvitesFixture()
    {
        account.email = "pip@example.com";
        platform::Pasteboard::setGeneral(&pasteboard);
    }
    // Unhooks the pasteboard before the member it points to is destroyed.
    ~InvitesFixture() override { platform::Pasteboard::setGeneral(nullptr); }

    static std::string web() { return BuildSettings::current().webEndpoint; }

    static HostedInvite invite(std::string id, std::string code, bool joined = false, bool active = false)
    {
        HostedInvite i;
        i.id = std::move(id);
        i.code = code;
        // The link is built on the web endpoint; tests swap in another host to make a link the
        // model refuses.
        i.url = web() + "/i/" + code;
        i.joined = joined;
        i.active = active;
        return i;
    }
    static InviteList listOf(int available, std::vector<HostedInvite> invites = {})
    {
        // The first field is fixed at 5; tests vary only how many are available and which invites
        // are listed.
        return InviteList { 5, available, std::move(invites) };
    }
    static AccessStanding standing(bool member, std::string shareUrl = web() + "/r/abcd2345")
    {
        AccessStanding s;
        s.member = member;
        s.shareUrl = std::move(shareUrl);
        // Only a non-member gets a waitlist entry; a member's standing has none.
        if (!member) {
            s.waitlist = AccessStanding::Waitlist { 12, 340, std::nullopt, false };
        }
        return s;
    }

    void run(async::Task<void> task)
    {
        async::spawn(std::move(task));
        executor.runUntilIdle();
    }
    // Runs a task to its end and answers its result.
    template <class T> T result(async::Task<T> task)
    {
        std::optional<T> out;
        async::spawn(keep(std::move(task), &out));
        executor.runUntilIdle();
        EXPECT_TRUE(out) << "the task did not finish";
        return out.value_or(T {});
    }

    // The declaration order builds the executor and its scope before the account and model that
    // use it, and destroys them after.
    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    FakeAccount account { executor };
    platform::MemoryPasteboard pasteboard;
    InvitesModel invites { account };

    static constexpr const char* idA = "0b8f2a6e-3c1d-4e5f-8a9b-0c1d2e3f4a5b";
    static constexpr const char* idB = "1c9a3b7f-4d2e-4f6a-9b0c-1d2e3f4a5b6c";

private:
    template <class T> static async::Task<void> keep(async::Task<T> task, std::optional<T>* out)
    {
        *out = co_await std::move(task);
    }
};

} // namespace nocturo::test
