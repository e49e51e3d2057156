// Runs against the real Secret Service of scripts/with-test-services.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/LibsecretStore.h"

// POSIX environment array that environmentWith walks to copy this process's variables.
extern char** environ;

namespace nocturo::platform {
namespace {

// A service name of its own for each test, so parallel runs never meet.
SecretStore::Query freshQuery()
{
    // Two draws are joined so that tests running at once pick distinct service names with very
    // high likelihood.
    std::random_device device;
    return { "dev.umbervale.test." + std::to_string(device()) + std::to_string(device()), "session" };
}

SecretStore::Attributes withData(std::string data)
{
    SecretStore::Attributes attributes;
    attributes.data = std::move(data);
    attributes.label = "Nocturo test";
    attributes.accessibility = SecretStore::Accessibility::afterFirstUnlockThisDeviceOnly;
    return attributes;
}

// Environment of this process with some variables replaced (empty value: removed).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> result;
    // Drops each entry whose name, the text before '=', is in changes; an entry with no '=' is
    // compared whole, since substr up to npos takes all of it.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('=')))) {
            result.push_back(text);
        }
    }
    // Then appends the changed variables, skipping empty values; for example { "DISPLAY", "" }
    // leaves DISPLAY out entirely.
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            result.push_back(name + "=" + value);
        }
    }
    return result;
}

pid_t start(std::vector<std::string> args, const std::vector<std::string>& environment, int stdoutFd = -1)
{
    // argv and envp hold pointers into args and envCopy, which both outlive the posix_spawnp call.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = environment;
    std::vector<char*> envp;
    for (auto& entry : envCopy) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // When given, the descriptor becomes the child's standard output, which is how PrivateBus
    // reads the bus address.
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Returns -1 when the spawn fails; finish then also returns -1.
    return failed == 0 ? pid : -1;
}

int finish(pid_t pid)
{
    int status = 0;
    // Gives -1 for an invalid pid, a failed wait, or a child that did not exit normally, such as
    // one killed by a signal; otherwise the exit status.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

pid_t startProbe(std::vector<std::string> args, const std::map<std::string, std::string>& changes = {})
{
    // SECRET_STORE_PROBE becomes argv[0], the program to run.
    args.insert(args.begin(), SECRET_STORE_PROBE);
    return start(std::move(args), environmentWith(changes));
}

int probe(std::vector<std::string> args, const std::map<std::string, std::string>& changes = {})
{
    return finish(startProbe(std::move(args), changes));
}

TEST(LibsecretStore, AddsCopiesUpdatesAndRemovesWithKeychainStatuses)
{
    LibsecretStore store;
    const auto query = freshQuery();

    // Before the first add, copy, update and remove all report itemNotFound.
    EXPECT_EQ(store.copy(query).status, SecretStore::itemNotFound);
    EXPECT_EQ(store.update(query, withData("x")), SecretStore::itemNotFound);
    EXPECT_EQ(store.remove(query), SecretStore::itemNotFound);

    ASSERT_EQ(store.add(query, withData("first")), SecretStore::success);
    // The second add is refused, and the copy below still reads "first".
    EXPECT_EQ(store.add(query, withData("again")), SecretStore::duplicateItem);
    auto copied = store.copy(query);
    EXPECT_EQ(copied.status, SecretStore::success);
    EXPECT_EQ(copied.data, "first");

    // Bytes outside UTF-8 and embedded zeros survive.
    const std::string binary("\x00\xff{\"a\":1}\x80", 10);
    ASSERT_EQ(store.update(query, withData(binary)), SecretStore::success);
    EXPECT_EQ(store.copy(query).data, binary);

    // Another account of the same service is another item.
    EXPECT_EQ(store.copy({ query.service, "other" }).status, SecretStore::itemNotFound);

    EXPECT_EQ(store.remove(query), SecretStore::success);
    EXPECT_EQ(store.copy(query).status, SecretStore::itemNotFound);
}

TEST(LibsecretStore, RefusesSynchronisedItems)
{
    LibsecretStore store;
    auto query = freshQuery();
    query.synchronizable = true;
    // With synchronizable set, add and copy both answer unimplemented.
    EXPECT_EQ(store.add(query, withData("x")), SecretStore::unimplemented);
    EXPECT_EQ(store.copy(query).status, SecretStore::unimplemented);
}

TEST(LibsecretStore, TwoProcessesSeeEachOthersWritesAtOnce)
{
    LibsecretStore store;
    const auto query = freshQuery();

    ASSERT_EQ(store.add(query, withData("mine")), SecretStore::success);
    // The probe's exit status stands for the outcome: 0 on success here, and 2 when add meets an
    // existing item.
    EXPECT_EQ(probe({ "expect", query.service, query.account, "mine" }), 0);
    EXPECT_EQ(probe({ "add", query.service, query.account, "theirs" }), 2);

    EXPECT_EQ(probe({ "update", query.service, query.account, "theirs" }), 0);
    EXPECT_EQ(store.copy(query).data, "theirs");

    EXPECT_EQ(probe({ "remove", query.service, query.account }), 0);
    EXPECT_EQ(store.copy(query).status, SecretStore::itemNotFound);

    ASSERT_EQ(store.add(query, withData("again")), SecretStore::success);
    EXPECT_EQ(probe({ "expect", query.service, query.account, "again" }), 0);
    EXPECT_EQ(store.remove(query), SecretStore::success);
    // After this process removes the item, the probe's expect gets 1, the status it gives for a
    // missing item.
    EXPECT_EQ(probe({ "expect", query.service, query.account, "again" }), 1);
}

// Without a bus GLib would start one of its own (and with a display, a keyring that may prompt):
// the store must refuse instead.
TEST(LibsecretStore, FailsWithoutASessionBus)
{
    const auto query = freshQuery();
    // Emptying both variables leaves GLib no way to find a session bus; the probe must exit with
    // 3.
    EXPECT_EQ(probe({ "add", query.service, query.account, "x" },
                  { { "DBUS_SESSION_BUS_ADDRESS", "" }, { "XDG_RUNTIME_DIR", "" } }),
        3);
    EXPECT_EQ(probe({ "expect", query.service, query.account, "x" },
                  { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus" } }),
        3);
}

// A session bus of the test's own, in a temporary folder, with no activatable services; a keyring
// can be started on it. Every process started is stopped by its id.
class PrivateBus {
public:
    PrivateBus()
    {
        // mkdtemp fills in the XXXXXX of dir_ in place; on failure the constructor returns with
        // address_ still empty, which the tests check.
        if (mkdtemp(dir_.data()) == nullptr) {
            return;
        }
        const std::string config = dir_ + "/bus.conf";
        // The config listens on a socket inside dir_ and allows everything; no service files are
        // given, so nothing can be activated on this bus.
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:path=" << dir_
            << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>";
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        // --print-address=1 writes the address to descriptor 1, which is the pipe's write end in
        // the daemon.
        pids_.push_back(start(
            { "dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1" },
            environmentWith({}), out[1]));
        // The parent's copy of the write end is closed so the read below sees end of file if the
        // daemon exits without writing, instead of blocking.
        close(out[1]);
        char c = 0;
        // The address is the first line, read one byte at a time up to the newline.
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        close(out[0]);
    }

    ~PrivateBus()
    {
        // Stopped in reverse order of start, so the keyring goes before its bus.
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
            if (*it > 0) {
                kill(*it, SIGTERM);
                // A process stopped with SIGSTOP does not act on SIGTERM until continued, so
                // SIGCONT follows before the wait.
                kill(*it, SIGCONT);
                finish(*it);
            }
        }
        std::filesystem::remove_all(dir_);
    }

    // What a client of this bus runs with: its address and a home of its own, no display.
    std::map<std::string, std::string> environment() const
    {
        // A home, runtime and data folder inside dir_, so a keyring started here writes only
        // there; the empty DISPLAY is removed by environmentWith.
        return { { "DBUS_SESSION_BUS_ADDRESS", address_ }, { "HOME", dir_ }, { "XDG_RUNTIME_DIR", dir_ },
            { "XDG_DATA_HOME", dir_ + "/data" }, { "DISPLAY", "" } };
    }

    // An unlocked keyring with a fresh default collection on this bus; false when it did not come up.
    bool startKeyring()
    {
        int in[2];
        if (pipe(in) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon reads the unlock password from the pipe on its standard input; its copy of
        // the write end is closed.
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        std::vector<std::string> env = environmentWith(environment());
        std::vector<char*> envp;
        for (auto& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        char* argv[] = { const_cast<char*>("gnome-keyring-daemon"), const_cast<char*>("--foreground"),
            const_cast<char*>("--unlock"), const_cast<char*>("--components=secrets"), nullptr };
        pid_t pid = -1;
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        const std::string password = "throw-away";
        const bool written = write(in[1], password.data(), password.size()) == ssize_t(password.size());
        // Closing the write end after the password gives the daemon end of input.
        close(in[1]);
        // The pid is recorded even when the spawn failed; the destructor skips values that are not
        // positive.
        pids_.push_back(pid);
        keyring_ = pid;
        // Polls up to 200 times, 50 ms apart, about 10 s; a probe of an item that never exists
        // returning 1 means the service answered.
        for (int attempt = 0; written && pid > 0 && attempt < 200; ++attempt) {
            if (probe({ "expect", "readiness", "check", "x" }, environment()) == 1) {
                return true;
            }
            usleep(50'000);
        }
        return false;
    }

    void stopKeyring()
    {
        kill(keyring_, SIGTERM);
        finish(keyring_);
        // Removed from pids_ so the destructor does not signal and wait on it a second time.
        std::erase(pids_, keyring_);
        keyring_ = -1;
    }

    const std::string& address() const { return address_; }
    pid_t keyring() const { return keyring_; }

private:
    std::string dir_ = "/tmp/nocturo-bus.XXXXXX";
    std::string address_;
    std::vector<pid_t> pids_;
    pid_t keyring_ = -1;
};

TEST(LibsecretStore, FailsOnABusWithoutSecretService)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    const auto query = freshQuery();
    // This bus has no secret service, so add and remove both end with status 3.
    EXPECT_EQ(probe({ "add", query.service, query.account, "x" }, bus.environment()), 3);
    EXPECT_EQ(probe({ "remove", query.service, query.account }, bus.environment()), 3);
}

// A locked collection answers "locked" at once; nothing asks the user to unlock it.
TEST(LibsecretStore, FailsOnALockedCollectionWithoutPrompting)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ASSERT_TRUE(bus.startKeyring());
    const auto query = freshQuery();
    const auto env = bus.environment();
    ASSERT_EQ(probe({ "add", query.service, query.account, "kept" }, env), 0);
    // The "-" arguments only fill the service and account positions that the probe's command line
    // takes.
    ASSERT_EQ(probe({ "lock", "-", "-" }, env), 0);

    // Each operation on the locked collection gets 5 at once, whether the item exists or not.
    EXPECT_EQ(probe({ "expect", query.service, query.account, "kept" }, env), 5);
    EXPECT_EQ(probe({ "update", query.service, query.account, "new" }, env), 5);
    EXPECT_EQ(probe({ "remove", query.service, query.account }, env), 5);
    EXPECT_EQ(probe({ "add", query.service, "another", "new" }, env), 5);
}

// A service that stops answering costs one bounded wait, not the bus's 25 s. The keyring resumes
// after 2 s, so a call that waited for it would end in success instead.
TEST(LibsecretStore, GivesUpOnAServiceThatStopsAnswering)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.startKeyring());
    const auto query = freshQuery();
    auto env = bus.environment();
    ASSERT_EQ(probe({ "add", query.service, query.account, "kept" }, env), 0);

    // The frozen daemon stays on the bus but answers nothing.
    ASSERT_EQ(kill(bus.keyring(), SIGSTOP), 0);
    // Limits the probe's wait to 300 ms, far below the 2 s before the daemon resumes.
    env["SECRET_STORE_PROBE_TIMEOUT_MS"] = "300";
    const pid_t waiting = startProbe({ "expect", query.service, query.account, "kept" }, env);
    usleep(2'000'000);
    kill(bus.keyring(), SIGCONT);
    // Status 3 shows the probe gave up; a probe that had waited for the resumed daemon would get
    // 0, as the next line does.
    EXPECT_EQ(finish(waiting), 3);
    EXPECT_EQ(probe({ "expect", query.service, query.account, "kept" }, env), 0);
}

// A long-running process outlives keyring daemons: each call finds the one that is there now. Losing
// the bus itself (GLib's default then ends the process) only makes calls fail.
TEST(LibsecretStore, FollowsARestartedKeyringAndSurvivesALostBus)
{
    auto bus = std::make_unique<PrivateBus>();
    ASSERT_TRUE(bus->startKeyring());
    // Points this process's own bus connection at the private bus before the store is constructed.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    LibsecretStore store(1000);
    const auto query = freshQuery();
    ASSERT_EQ(store.add(query, withData("kept")), SecretStore::success);

    bus->stopKeyring();
    // With no daemon on the bus the copy fails with notAvailable.
    EXPECT_EQ(store.copy(query).status, SecretStore::notAvailable);
    ASSERT_TRUE(bus->startKeyring());
    // The restarted daemon runs with the same home and data folder, so the item written earlier is
    // found.
    EXPECT_EQ(store.copy(query).data, "kept");

    bus.reset();
    // The pause lets the loss of the bus reach this process before the last call.
    usleep(100'000);
    EXPECT_EQ(store.copy(query).status, SecretStore::notAvailable);
}

} // namespace
} // namespace nocturo::platform
