// Runs against the real Secret Service of scripts/with-test-services.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/LibsecretStore.h"
#include "support/Poll.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"

#include <glib.h>

namespace nocturo::platform {
namespace {

// A service name of its own for each test, so parallel runs never meet.
SecretStore::Query freshQuery()
{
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

using test::environmentWith;
using test::finish;
using test::start;

pid_t startProbe(std::vector<std::string> args, const std::map<std::string, std::string>& changes = {})
{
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

    EXPECT_EQ(store.copy(query).status, SecretStore::itemNotFound);
    EXPECT_EQ(store.update(query, withData("x")), SecretStore::itemNotFound);
    EXPECT_EQ(store.remove(query), SecretStore::itemNotFound);

    ASSERT_EQ(store.add(query, withData("first")), SecretStore::success);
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
    EXPECT_EQ(store.add(query, withData("x")), SecretStore::unimplemented);
    EXPECT_EQ(store.copy(query).status, SecretStore::unimplemented);
}

TEST(LibsecretStore, TwoProcessesSeeEachOthersWritesAtOnce)
{
    LibsecretStore store;
    const auto query = freshQuery();

    ASSERT_EQ(store.add(query, withData("mine")), SecretStore::success);
    EXPECT_EQ(probe({ "expect", query.service, query.account, "mine" }), 0);
    EXPECT_EQ(probe({ "add", query.service, query.account, "theirs" }), 2);

    EXPECT_EQ(probe({ "update", query.service, query.account, "theirs" }), 0);
    EXPECT_EQ(store.copy(query).data, "theirs");

    EXPECT_EQ(probe({ "remove", query.service, query.account }), 0);
    EXPECT_EQ(store.copy(query).status, SecretStore::itemNotFound);

    ASSERT_EQ(store.add(query, withData("again")), SecretStore::success);
    EXPECT_EQ(probe({ "expect", query.service, query.account, "again" }), 0);
    EXPECT_EQ(store.remove(query), SecretStore::success);
    EXPECT_EQ(probe({ "expect", query.service, query.account, "again" }), 1);
}

// Without a bus GLib would start one of its own (and with a display, a keyring that may prompt):
// the store must refuse instead.
TEST(LibsecretStore, FailsWithoutASessionBus)
{
    const auto query = freshQuery();
    EXPECT_EQ(probe({ "add", query.service, query.account, "x" },
                  { { "DBUS_SESSION_BUS_ADDRESS", "" }, { "XDG_RUNTIME_DIR", "" } }),
        3);
    EXPECT_EQ(probe({ "expect", query.service, query.account, "x" },
                  { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus" } }),
        3);
}

TEST(LibsecretStore, FailsOnABusWithoutSecretService)
{
    test::PrivateBus bus(SECRET_STORE_PROBE);
    ASSERT_FALSE(bus.address().empty());
    const auto query = freshQuery();
    EXPECT_EQ(probe({ "add", query.service, query.account, "x" }, bus.environment()), 3);
    EXPECT_EQ(probe({ "remove", query.service, query.account }, bus.environment()), 3);
}

// A locked collection answers "locked" at once; nothing asks the user to unlock it.
TEST(LibsecretStore, FailsOnALockedCollectionWithoutPrompting)
{
    test::PrivateBus bus(SECRET_STORE_PROBE);
    ASSERT_FALSE(bus.address().empty());
    ASSERT_TRUE(bus.startKeyring());
    const auto query = freshQuery();
    const auto env = bus.environment();
    ASSERT_EQ(probe({ "add", query.service, query.account, "kept" }, env), 0);
    ASSERT_EQ(probe({ "lock", "-", "-" }, env), 0);

    EXPECT_EQ(probe({ "expect", query.service, query.account, "kept" }, env), 5);
    EXPECT_EQ(probe({ "update", query.service, query.account, "new" }, env), 5);
    EXPECT_EQ(probe({ "remove", query.service, query.account }, env), 5);
    EXPECT_EQ(probe({ "add", query.service, "another", "new" }, env), 5);
}

// A service that stops answering costs one bounded wait, not the bus's 25 s, whether its bus
// connection still answers or not. The keyring resumes only once the call has ended or the tests' wait
// limit has passed, so a call that waited for it ends in success instead.
class LibsecretSlowService : public testing::TestWithParam<test::Slowness> { };

INSTANTIATE_TEST_SUITE_P(Keyring, LibsecretSlowService,
    testing::Values(test::Slowness::stopped, test::Slowness::busy), testing::PrintToStringParamName());

TEST_P(LibsecretSlowService, GivesUpOnAServiceThatStopsAnswering)
{
    test::PrivateBus bus(SECRET_STORE_PROBE);
    ASSERT_TRUE(bus.startKeyring());
    const auto query = freshQuery();
    auto env = bus.environment();
    ASSERT_EQ(probe({ "add", query.service, query.account, "kept" }, env), 0);

    ASSERT_TRUE(bus.slowKeyring(GetParam()));
    env["SECRET_STORE_PROBE_TIMEOUT_MS"] = "300";
    const pid_t waiting = startProbe({ "expect", query.service, query.account, "kept" }, env);
    int status = -1;
    test::spinUntil([&] {
        int raw = 0;
        if (waitpid(waiting, &raw, WNOHANG) != waiting) {
            return false;
        }
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return true;
    });
    bus.resumeKeyring();
    if (status == -1) {
        status = finish(waiting);
    }
    EXPECT_EQ(status, 3);
    EXPECT_EQ(probe({ "expect", query.service, query.account, "kept" }, env), 0);
}

// A long-running process outlives keyring daemons: each call finds the one that is there now. Losing
// the bus itself (GLib's default then ends the process) only makes calls fail.
TEST(LibsecretStore, FollowsARestartedKeyringAndSurvivesALostBus)
{
    auto bus = std::make_unique<test::PrivateBus>(SECRET_STORE_PROBE);
    ASSERT_TRUE(bus->startKeyring());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    LibsecretStore store(1000);
    const auto query = freshQuery();
    ASSERT_EQ(store.add(query, withData("kept")), SecretStore::success);

    bus->stopKeyring();
    EXPECT_EQ(store.copy(query).status, SecretStore::notAvailable);
    ASSERT_TRUE(bus->startKeyring());
    EXPECT_EQ(store.copy(query).data, "kept");

    bus.reset();
    usleep(100'000);
    EXPECT_EQ(store.copy(query).status, SecretStore::notAvailable);
}

// The session bus going away and coming back (a keyring on it again) needs no restart: the next call
// finds the new bus, and the change watch tells that it is back and hears the keyring again.
TEST(LibsecretStore, ComesBackWithItsBus)
{
    test::PrivateBus bus(SECRET_STORE_PROBE);
    ASSERT_TRUE(bus.startKeyring());
    const test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    LibsecretStore store(1000);
    const auto query = freshQuery();
    ASSERT_EQ(store.add(query, withData("kept")), SecretStore::success);
    int changes = 0;
    const auto watch = store.watchChanges([&] { ++changes; });
    // The watch is heard on GLib's main context, which nothing else runs here.
    const auto runGLib = [] {
        while (g_main_context_iteration(nullptr, FALSE)) { }
    };

    bus.stopBus();
    EXPECT_EQ(store.copy(query).status, SecretStore::notAvailable);
    ASSERT_TRUE(bus.startBus());
    ASSERT_TRUE(bus.startKeyring());
    EXPECT_EQ(store.copy(query).data, "kept");

    ASSERT_TRUE(test::spinUntil([&] { return changes > 0; }, test::pollLimitMs, runGLib));
    changes = 0;
    ASSERT_TRUE(bus.lockKeyring());
    EXPECT_TRUE(test::spinUntil([&] { return changes > 0; }, test::pollLimitMs, runGLib));
    EXPECT_EQ(store.copy(query).status, SecretStore::interactionNotAllowed);
}

} // namespace
} // namespace nocturo::platform
