/*
 * Tests LocalCopies, which lets each running copy of the program enroll as a socket file named by
 * its process number in a shared folder. Through that folder copies see one another with process
 * number, program location and build text, post named messages, and ask or force one another to
 * end. Probe runs a helper in its own process that acts as another copy and reports what it hears
 * as output lines. The settle tests drive SingleCopy::settle through LocalCopies to check which of
 * two builds stays and which leaves.
 */
#include "platform/linux/LocalCopies.h"

#include <QProcess>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/SingleCopy.h"
#include "async/Spawn.h"
#include "platform/qt/QtExecutor.h"
#include "support/QtLoop.h"
#include "support/ScratchFolder.h"

namespace nocturo::platform {
namespace {

// Another copy, in its own process.
class Probe {
public:
    // Blocks until the helper prints "ready", so a test can look for it at once; "stubborn" makes
    // the helper stay when asked to quit.
    Probe(const std::string& directory, const std::string& build, bool stubborn = false)
    {
        QStringList arguments { QString::fromStdString(directory), QString::fromStdString(build) };
        if (stubborn) {
            arguments << "stubborn";
        }
        process_.start(RUNNING_COPY_PROBE, arguments);
        pid_ = static_cast<int>(process_.processId());
        EXPECT_TRUE(waitFor("ready"));
    }
    ~Probe()
    {
        process_.kill();
        // Waits at most two seconds to reap the killed helper, so teardown cannot hang on it.
        process_.waitForFinished(2000);
    }

    // Kept: the process forgets its number once it has ended.
    int pid() const { return pid_; }
    bool exited() const { return process_.state() == QProcess::NotRunning; }

    // Waits until the probe has said `line` (again).
    bool waitFor(const std::string& line)
    {
        bool found = false;
        // Lines pile up in heard_ across calls and only the first match is erased, so waiting
        // twice for "reveal" needs the helper to have said it twice.
        test::spinUntil([&] {
            while (process_.canReadLine()) {
                heard_.push_back(process_.readLine().trimmed().toStdString());
            }
            const auto it = std::find(heard_.begin(), heard_.end(), line);
            if (it != heard_.end()) {
                heard_.erase(it);
                found = true;
            }
            return found;
        });
        return found;
    }

private:
    QProcess process_;
    int pid_ = 0;
    std::vector<std::string> heard_;
};

class LocalCopiesTest : public ::testing::Test {
protected:
    std::unique_ptr<LocalCopies> make(const std::string& build)
    {
        // Every instance made here shares the fixture's folder, so two of them see the same
        // copies; a terminate request only counts into quitRequests.
        return std::make_unique<LocalCopies>(LocalCopies::Options {
            .build = build, .directory = directory, .onTerminateRequest = [this] { ++quitRequests; } });
    }

    QtExecutor executor;
    async::ExecutorScope scope { executor };
    test::ScratchFolder scratch { "nocturo-copies" };
    // Nothing creates this folder beforehand; the copies create it, and the first test checks its
    // mode.
    const std::string directory = scratch.path() + "/copies";
    int quitRequests = 0;
};

TEST_F(LocalCopiesTest, AnotherCopyIsSeenWithItsProgramAndBuildAndHearsReveals)
{
    auto copies = make("5");
    ASSERT_TRUE(copies->applicationId());
    ASSERT_TRUE(copies->enroll());
    struct stat info { };
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    // Masks to the permission bits, so exactly owner read, write and execute must be set.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    Probe other(directory, "120");
    const auto others = copies->others();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0]->processId(), other.pid());
    // The location is compared as the resolved path of the helper binary, so symlinks in the build
    // path do not matter.
    EXPECT_EQ(others[0]->location(), std::filesystem::canonical(RUNNING_COPY_PROBE).string());
    EXPECT_EQ(others[0]->buildText(), "120");
    EXPECT_FALSE(others[0]->isTerminated());

    int heardHere = 0;
    auto token = copies->observe(SingleCopy::reveal, [&] { ++heardHere; });
    copies->post(SingleCopy::reveal);
    EXPECT_TRUE(other.waitFor("reveal"));
    EXPECT_TRUE(test::spinUntil([&] { return heardHere == 1; }));

    // A name that cannot travel as one line is not sent.
    copies->post("two words");
    // Reveal is posted again, and the helper reporting it shows that the refused name did not
    // disturb later messages.
    copies->post(SingleCopy::reveal);
    EXPECT_TRUE(other.waitFor("reveal"));
}

TEST_F(LocalCopiesTest, APoliteRequestEndsACopyAndAStubbornOneIsForced)
{
    auto copies = make("5");
    ASSERT_TRUE(copies->enroll());
    Probe polite(directory, "4");
    Probe stubborn(directory, "4", true);
    auto others = copies->others();
    ASSERT_EQ(others.size(), 2u);

    for (const auto& other : others) {
        // Both copies get the same polite request; only their own reaction differs.
        other->terminate();
    }
    EXPECT_TRUE(polite.waitFor("quit"));
    EXPECT_TRUE(test::spinUntil([&] { return polite.exited(); }));
    // The order of others() is not fixed, so each copy is picked out by its process number.
    const auto& quitter = others[0]->processId() == polite.pid() ? others[0] : others[1];
    const auto& holdout = others[0]->processId() == polite.pid() ? others[1] : others[0];
    EXPECT_TRUE(test::spinUntil([&] { return quitter->isTerminated(); }));
    // The holdout has heard the request and answered it by staying.
    EXPECT_TRUE(stubborn.waitFor("stays"));
    EXPECT_FALSE(holdout->isTerminated());

    holdout->forceTerminate();
    EXPECT_TRUE(test::spinUntil([&] { return holdout->isTerminated() && stubborn.exited(); }));
    // The copies that are gone left socket files behind; the next look clears them.
    EXPECT_TRUE(copies->others().empty());
    // One entry remains: this process's own socket from enroll.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1);
}

TEST_F(LocalCopiesTest, AnOlderCopySettlesByRevealingTheRunningOneAndLeaving)
{
    auto copies = make("3");
    Probe running(directory, "4");
    std::optional<bool> leaving;
    // Wraps the coroutine so its answer lands in an optional; true means this copy should leave.
    auto settle = [](SingleCopy::Environment environment, std::optional<bool>* out) -> async::Task<void> {
        *out = co_await SingleCopy::settle(environment);
    };
    int terminations = 0;
    // The copies serve as both parts of the environment; build 3 against a running 4 leaves,
    // calling the termination callback once and revealing the running copy.
    async::spawn(settle({ *copies, *copies, [&] { ++terminations; } }, &leaving));
    ASSERT_TRUE(test::spinUntil([&] { return leaving.has_value(); }));
    EXPECT_TRUE(*leaving);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(running.waitFor("reveal"));
    EXPECT_FALSE(running.exited());
    // A copy that leaves never shows up for the copies that start after it.
    EXPECT_FALSE(std::filesystem::exists(directory + "/" + std::to_string(::getpid()) + ".sock"));
}

// A running copy busy with its start-up answers late; it is still running: a launch then reveals it
// and leaves, never starting a second copy beside it.
TEST_F(LocalCopiesTest, ALaunchWhileTheRunningCopyIsBusyRevealsItAndLeaves)
{
    auto copies = make("3");
    Probe running(directory, "4");
    ::kill(running.pid(), SIGSTOP);
    std::thread busy([pid = running.pid()] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ::kill(pid, SIGCONT);
    });
    std::optional<bool> leaving;
    auto settle = [](SingleCopy::Environment environment, std::optional<bool>* out) -> async::Task<void> {
        *out = co_await SingleCopy::settle(environment);
    };
    async::spawn(settle({ *copies, *copies, [] {} }, &leaving));
    const bool settled = test::spinUntil([&] { return leaving.has_value(); });
    // Joined before any ASSERT can return, since destroying a joinable std::thread ends the
    // program.
    busy.join();
    ASSERT_TRUE(settled);
    EXPECT_TRUE(*leaving);
    EXPECT_TRUE(running.waitFor("reveal"));
}

TEST_F(LocalCopiesTest, ANewerCopySettlesByEndingTheOlderOneAndStaying)
{
    auto copies = make("7");
    Probe older(directory, "6");
    std::optional<bool> leaving;
    auto settle = [](SingleCopy::Environment environment, std::optional<bool>* out) -> async::Task<void> {
        *out = co_await SingleCopy::settle(environment);
    };
    async::spawn(settle({ *copies, *copies, [] {} }, &leaving));
    ASSERT_TRUE(test::spinUntil([&] { return leaving.has_value(); }));
    // Build 7 against 6 stays: the older one hears "quit" and this copy's socket remains.
    EXPECT_FALSE(*leaving);
    EXPECT_TRUE(older.waitFor("quit"));
    EXPECT_TRUE(std::filesystem::exists(directory + "/" + std::to_string(::getpid()) + ".sock"));
}

TEST_F(LocalCopiesTest, StartingCopiesTakeTurns)
{
    auto first = make("5");
    auto second = make("5");
    // The turn is held by the returned object; resetting it gives the turn up, so the second
    // instance can take it.
    auto turn = first->tryTakeTurn();
    ASSERT_TRUE(turn);
    EXPECT_FALSE(second->tryTakeTurn());
    turn.reset();
    EXPECT_TRUE(second->tryTakeTurn());
}

TEST_F(LocalCopiesTest, FilesInTheFolderThatAreNotLiveCopiesAreIgnoredOrCleared)
{
    auto copies = make("5");
    // A socket nobody listens on any more, under a number that is not ours.
    const std::string stale = directory + "/999999.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    // Binding creates the socket file; closing leaves the file with nothing listening, under a
    // process number this test does not use.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    std::FILE* note = std::fopen((directory + "/notes.txt").c_str(), "w");
    std::fclose(note);

    // Looking for others removes the dead socket but leaves the plain file alone.
    EXPECT_TRUE(copies->others().empty());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(directory + "/notes.txt"));
}

TEST_F(LocalCopiesTest, WithoutAUsableFolderNothingRegisters)
{
    const std::string file = scratch.path() + "/file";
    std::fclose(std::fopen(file.c_str(), "w"));
    // The folder path runs through a regular file, so it can never be created and every call
    // reports failure or nothing.
    LocalCopies copies({ .build = "5", .directory = file + "/copies" });
    EXPECT_FALSE(copies.applicationId());
    EXPECT_FALSE(copies.enroll());
    EXPECT_FALSE(copies.tryTakeTurn());
    EXPECT_TRUE(copies.others().empty());
}

} // namespace
} // namespace nocturo::platform
