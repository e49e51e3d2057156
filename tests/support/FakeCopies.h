#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/Executor.h"
#include "platform/Broadcast.h"
#include "platform/RunningCopies.h"

namespace nocturo::test {

// Another copy that records the requests it gets; it quits on the polite request when told to.
class FakeRunningApplication final : public platform::RunningApplication {
public:
    FakeRunningApplication(int pid, std::optional<std::string> location, std::optional<std::string> build)
        : pid(pid)
        , place(std::move(location))
        , build(std::move(build))
    {
    }

    int processId() const override { return pid; }
    std::optional<std::string> location() const override { return place; }
    std::optional<std::string> buildText() const override { return build; }
    void terminate() override
    {
        ++terminateRequests;
        // Every polite request is counted, but the copy ends only if quitsWhenAsked is set. A copy
        // that has already ended stays ended even if the flag is later cleared.
        terminated = terminated || quitsWhenAsked;
    }
    void forceTerminate() override
    {
        ++forced;
        terminated = true;
    }
    bool isTerminated() const override { return terminated; }

    int pid;
    std::optional<std::string> place;
    std::optional<std::string> build;
    bool quitsWhenAsked = true;
    bool terminated = false;
    int terminateRequests = 0;
    int forced = 0;
};

class FakeRunningCopies final : public platform::RunningCopies {
public:
    std::optional<std::string> applicationId() const override { return id; }
    int processId() const override { return pid; }
    std::optional<std::string> location() const override { return place; }
    std::optional<std::string> buildText() const override { return build; }
    std::vector<std::shared_ptr<platform::RunningApplication>> others() override
    {
        // Returns the same objects the test holds, converted to base pointers, so the test can
        // read their counters after the code under test has used them.
        return { copies.begin(), copies.end() };
    }

    std::shared_ptr<void> tryTakeTurn() override
    {
        ++turnsAsked;
        // With busyTurns = 2, the first two calls return null and the third returns a non-null
        // token. turnsAsked counts all three calls.
        if (busyTurns > 0) {
            --busyTurns;
            return nullptr;
        }
        // Any non-null pointer serves as the turn here, and dropping it releases nothing.
        return std::make_shared<int>(0);
    }
    bool enroll() override
    {
        ++enrollments;
        return true;
    }

    std::shared_ptr<FakeRunningApplication> add(
        int otherPid, std::optional<std::string> otherLocation, std::optional<std::string> otherBuild)
    {
        copies.push_back(std::make_shared<FakeRunningApplication>(otherPid, otherLocation, otherBuild));
        return copies.back();
    }

    std::optional<std::string> id = "dev.umbervale.nocturo";
    int pid = 100;
    std::optional<std::string> place = "/opt/nocturo/bin/nocturo";
    std::optional<std::string> build = "5";
    std::vector<std::shared_ptr<FakeRunningApplication>> copies;
    int busyTurns = 0; // this many tries find another copy deciding
    int turnsAsked = 0;
    int enrollments = 0;
};

// Delivers posts to this process's observers on a later turn, and records them.
class FakeBroadcast final : public platform::Broadcast {
public:
    void post(const std::string& name) override
    {
        posted.push_back(name);
        // The task captures this, so the FakeBroadcast must outlive the executor turn that runs
        // it. It captures name by value because the reference may not outlive the call. Observers
        // added before the task runs also receive the post.
        async::Executor::current().post([this, name] {
            for (auto [it, end] = observers.equal_range(name); it != end; ++it) {
                if (const auto handler = it->second.lock()) {
                    (*handler)();
                }
            }
        });
    }
    Token observe(const std::string& name, std::function<void()> handler) override
    {
        // The handler lives only as long as the returned token. observers keeps a weak_ptr, so
        // once the caller drops the token, delivery skips it. Expired entries stay in the map.
        auto token = std::make_shared<std::function<void()>>(std::move(handler));
        observers.emplace(name, token);
        return token;
    }

    std::vector<std::string> posted;
    std::multimap<std::string, std::weak_ptr<std::function<void()>>> observers;
};

} // namespace nocturo::test
