// Runs against the real Secret Service of scripts/with-test-services. Each test runs in a process of its
// own, so the threads and libraries a test finds are the ones its calls started.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// First: Qt's keywords would clash with the store's signal types.
#include <gio/gio.h>

#include "platform/linux/GLibBus.h"
#include "platform/linux/LibsecretStore.h"

#include "support/Poll.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>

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

// A keyring on a bus of the test's own, the test's session bus while it lasts, holding "kept".
struct OwnKeyring {
    test::PrivateBus bus { SECRET_STORE_PROBE };
    bool started = bus.startKeyring();
    test::ScopedEnv address { "DBUS_SESSION_BUS_ADDRESS", bus.address() };
    LibsecretStore store { 1000 };
    SecretStore::Query query = freshQuery();
    bool saved = started && store.add(query, withData("kept")) == SecretStore::success;
};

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

    // The store's connection has seen its bus go.
    GDBusConnection* connection = ownSessionBus();
    ASSERT_NE(connection, nullptr);
    bus.reset();
    EXPECT_TRUE(test::spinUntil([&] { return g_dbus_connection_is_closed(connection); }));
    g_object_unref(connection);
    EXPECT_EQ(store.copy(query).status, SecretStore::notAvailable);
}

// The session bus going away and coming back (a keyring on it again) needs no restart: the next call
// finds the new bus, and the change watch tells that it is back and hears the keyring again.
TEST(LibsecretStore, ComesBackWithItsBus)
{
    OwnKeyring keyring;
    ASSERT_TRUE(keyring.saved);
    auto& [bus, started, address, store, query, saved] = keyring;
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

// The read that does not hold up the main thread.
SecretStore::CopyResult readLater(LibsecretStore& store, const SecretStore::Query& query)
{
    std::optional<SecretStore::CopyResult> answer;
    store.copyLater(query, [&](SecretStore::CopyResult result) { answer = std::move(result); });
    EXPECT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    return answer.value_or(SecretStore::CopyResult { -1, std::nullopt });
}

// The threads GLib starts for its bus connections and for work run off the calling thread.
std::vector<std::string> glibThreads()
{
    std::vector<std::string> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromUtf8(comm.readAll()).trimmed();
            if (name.startsWith(QStringLiteral("gdbus")) || name.startsWith(QStringLiteral("gmain"))
                || name.startsWith(QStringLiteral("pool-"))) {
                found.push_back(name.toStdString());
            }
        }
    }
    return found;
}

bool libsecretLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libsecret-1.so");
}

// With nothing saved (the usual signed-out start) the answer comes from the service's search alone:
// libsecret is not opened, GLib's bus and worker threads are never started.
TEST(LibsecretStoreLater, NothingSavedIsToldWithoutStartingGLib)
{
    LibsecretStore store;
    EXPECT_EQ(readLater(store, freshQuery()).status, SecretStore::itemNotFound);
    EXPECT_EQ(glibThreads(), std::vector<std::string>());
    EXPECT_FALSE(libsecretLoaded());
}

// A saved item is still read, unlocked or locked, and a service that cannot be asked fails as a
// direct read does.
TEST(LibsecretStoreLater, ReadsWhatTheSearchFinds)
{
    LibsecretStore store;
    const auto query = freshQuery();
    ASSERT_EQ(store.add(query, withData("saved")), SecretStore::success);
    EXPECT_TRUE(libsecretLoaded());
    const auto found = readLater(store, query);
    EXPECT_EQ(found.status, SecretStore::success);
    EXPECT_EQ(found.data, "saved");
    // Another account of the same service is not there.
    EXPECT_EQ(readLater(store, { query.service, "other" }).status, SecretStore::itemNotFound);
    EXPECT_EQ(store.remove(query), SecretStore::success);
}

TEST(LibsecretStoreLater, ALockedItemIsLockedNotMissing)
{
    OwnKeyring keyring;
    ASSERT_TRUE(keyring.saved);
    auto& [bus, started, address, store, query, saved] = keyring;
    ASSERT_TRUE(bus.lockKeyring());
    EXPECT_EQ(readLater(store, query).status, SecretStore::interactionNotAllowed);
    ASSERT_TRUE(bus.unlockKeyring());
    EXPECT_EQ(readLater(store, query).data, "kept");
}

TEST(LibsecretStoreLater, NoServiceIsNotAvailable)
{
    test::PrivateBus bus(SECRET_STORE_PROBE);
    ASSERT_FALSE(bus.address().empty());
    const test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    LibsecretStore store(1000);
    EXPECT_EQ(readLater(store, freshQuery()).status, SecretStore::notAvailable);
}

// The read at start waits for a silent service once, not once for the search and again for the read.
TEST_P(LibsecretSlowService, TheReadLaterGivesUpAfterOneWait)
{
    test::PrivateBus bus(SECRET_STORE_PROBE);
    ASSERT_TRUE(bus.startKeyring());
    const auto query = freshQuery();
    ASSERT_EQ(probe({ "add", query.service, query.account, "kept" }, bus.environment()), 0);
    const test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    LibsecretStore store(300);

    ASSERT_TRUE(bus.slowKeyring(GetParam()));
    const auto answer = readLater(store, query);
    bus.resumeKeyring();
    EXPECT_EQ(answer.status, SecretStore::notAvailable);
    EXPECT_FALSE(libsecretLoaded());
}

} // namespace
} // namespace nocturo::platform
