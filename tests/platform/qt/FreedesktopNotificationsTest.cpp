#include "platform/qt/FreedesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <climits>
#include <sys/inotify.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/Spawn.h"
#include "platform/linux/Session.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/XdgWorkspace.h"
#include "platform/qt/QtExecutor.h"
#include "support/PrivateBus.h"
#include "support/QtLoop.h"
#include "support/ScopedEnv.h"

namespace nocturo::platform {
namespace {

using ::testing::HasSubstr;

// Runs a task on the Qt loop and hands back what it yielded (or the error it threw).
template <class T> struct Outcome {
    // Once the capturing task ends, value holds the result or error holds the exception.
    std::optional<T> value;
    std::exception_ptr error;
};

// Catching here keeps the exception inside the spawned task, so the test can inspect it
// afterwards.
template <class T> async::Task<void> capture(async::Task<T> task, Outcome<T>* out)
{
    try {
        out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
}

// A void task yields nothing, so true records that it completed without throwing.
async::Task<void> captureVoid(async::Task<void> task, Outcome<bool>* out)
{
    try {
        co_await std::move(task);
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
}

// Waits at most five seconds; the output is empty if the program did not run.
std::string dunstctl(const QStringList& arguments)
{
    QProcess process;
    process.start("dunstctl", arguments);
    process.waitForFinished(5000);
    return process.readAllStandardOutput().toStdString();
}

// A name on the bus whose object takes every call and never answers (a stopped daemon).
class SilentObject : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // Delaying the reply and never sending one leaves the caller waiting until its own timeout
        // runs out.
        message.setDelayedReply(true);
        return true;
    }
};

// A notification service that answers every call, Notify with the id 7.
class AnsweringObject : public QDBusVirtualObject {
public:
    int heard = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++heard;
        // The reply carries 7 as an unsigned integer, matching the uint32 id Notify returns.
        connection.send(message.createReply(QVariantList { 7u }));
        return true;
    }
};

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    template <class T> Outcome<T> run(async::Task<T> task)
    {
        Outcome<T> out;
        auto handle = async::spawn(capture(std::move(task), &out));
        // spinUntil turns the Qt loop so the QtExecutor can run the task; false means it gave up
        // before the task finished.
        EXPECT_TRUE(test::spinUntil([&] { return handle.isDone(); }));
        return out;
    }
    Outcome<bool> runVoid(async::Task<void> task)
    {
        Outcome<bool> out;
        auto handle = async::spawn(captureVoid(std::move(task), &out));
        EXPECT_TRUE(test::spinUntil([&] { return handle.isDone(); }));
        return out;
    }
    // A word no other test posts, to find this test's notifications in the daemon's history.
    static std::string marker() { return "m" + std::to_string(std::random_device {}()); }

    QtExecutor executor;
    async::ExecutorScope scope { executor };
};

TEST_F(FreedesktopNotificationsTest, RunningDaemonMeansAuthorizedAndShowsTheNotification)
{
    FreedesktopNotifications notifications;
    EXPECT_EQ(run(notifications.authorization()).value, Notifications::Authorization::authorized);
    EXPECT_EQ(run(notifications.requestAuthorization()).value, true);

    const std::string word = marker();
    ASSERT_FALSE(runVoid(notifications.add("test.one", { "Nocturo " + word, "first " + word })).error);
    // Once add succeeds, shownId gives the id the daemon assigned to that identifier.
    const auto first = notifications.shownId("test.one");
    ASSERT_TRUE(first);
    // A repeat under the same identifier takes the first one's place (the daemon keeps its id).
    ASSERT_FALSE(runVoid(notifications.add("test.one", { "Nocturo " + word, "second " + word })).error);
    EXPECT_EQ(notifications.shownId("test.one"), first);
    ASSERT_FALSE(runVoid(notifications.add("test.two", { "Nocturo " + word, "other " + word })).error);
    EXPECT_NE(notifications.shownId("test.two"), first);

    // close-all moves shown notifications into the history, where the second body has to appear.
    dunstctl({ "close-all" });
    EXPECT_THAT(dunstctl({ "history" }), HasSubstr("second " + word));
}

// The session bus going away and coming back needs no restart: once a notification service is on the
// new bus, notifications reach it again. A bus of the test's own, named before this process first talks
// to a session bus (the D-Bus library reads the address once per process).
TEST_F(FreedesktopNotificationsTest, ComeBackWithTheSessionBus)
{
    test::PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    // ScopedEnv points this process's session bus at the private one for as long as the test runs.
    const test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    AnsweringObject service;
    const auto serve = [&service] {
        // The named connection is dropped first so serve() can run again after the restart and
        // reach the new bus on a fresh connection.
        QDBusConnection::disconnectFromBus("test-notifications");
        auto connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "test-notifications");
        return connection.registerVirtualObject("/org/freedesktop/Notifications", &service)
            && connection.registerService("org.nocturo.test.Notifications");
    };
    ASSERT_TRUE(serve());
    // The instance is given the test service name and a 2000 ms timeout.
    FreedesktopNotifications notifications({ "Nocturo", "org.nocturo.test.Notifications", 2000, sessionBus });
    ASSERT_FALSE(runVoid(notifications.add("test.one", { "t", "b" })).error);

    bus.stopBus();
    // With the bus stopped, add ends with an error instead of hanging.
    EXPECT_TRUE(runVoid(notifications.add("test.one", { "t", "b" })).error);
    ASSERT_TRUE(bus.startBus());
    // The same service object registers again on the restarted bus; the notifications object is
    // not rebuilt.
    ASSERT_TRUE(serve());
    const int heard = service.heard;
    EXPECT_FALSE(runVoid(notifications.add("test.two", { "t", "b" })).error);
    // Exactly one new call reaches the service, so notifications found the new bus on their own.
    EXPECT_EQ(service.heard, heard + 1);
    QDBusConnection::disconnectFromBus("test-notifications");
}

TEST_F(FreedesktopNotificationsTest, NoServiceOrASilentOneMeansDeniedAndAddFails)
{
    QDBusConnection silentBus
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "silent-notifications");
    ASSERT_TRUE(silentBus.isConnected());
    SilentObject silent;
    ASSERT_TRUE(silentBus.registerVirtualObject("/org/freedesktop/Notifications", &silent));
    ASSERT_TRUE(silentBus.registerService("org.nocturo.test.SilentNotifications"));

    struct Case {
        const char* service;
        int timeoutMs;
    };
    for (const Case& c :
        { Case { "org.nocturo.test.Nobody", 5000 }, Case { "org.nocturo.test.SilentNotifications", 300 } }) {
        SCOPED_TRACE(c.service);
        FreedesktopNotifications notifications({ "Nocturo", c.service, c.timeoutMs });
        // The loop keeps turning while the call waits.
        int turns = 0;
        QTimer ticker;
        // At 20 ms a tick, more than 10 ticks means the loop kept running for over 200 ms while
        // the call waited.
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
        ticker.start(20);

        // A missing service and a silent one both read as denied.
        EXPECT_EQ(run(notifications.authorization()).value, Notifications::Authorization::denied);
        const auto added = runVoid(notifications.add("test.none", { "t", "b" }));
        EXPECT_TRUE(added.error);
        if (std::string(c.service).find("Silent") != std::string::npos) {
            // Checked only for the silent service, which has to wait out its 300 ms timeout.
            EXPECT_GT(turns, 10);
        }
    }
    silentBus.unregisterService("org.nocturo.test.SilentNotifications");
    QDBusConnection::disconnectFromBus("silent-notifications");
}

TEST(XdgWorkspace, AcceptsOnlyAbsoluteUrlsThatCannotReadAsOptions)
{
    struct Row {
        const char* url;
        bool ok;
    };
    // Accepted URLs start with a letter, run through scheme characters to a colon and have
    // something after it; a leading dash, slash, digit or colon, a space, a newline or an empty
    // string is refused.
    const Row rows[] = {
        { "https://nocturo.app/dashboard?welcome=app", true },
        { "mailto:pip@example.com", true },
        { "x-scheme.handler+v1:page", true },
        { "--help", false },
        { "-https://x", false },
        { "/etc/passwd", false },
        { "https:", false },
        { ":x", false },
        { "1http://x", false },
        { "ht tp://x", false },
        { "https://x/\n--manual", false },
        { "", false },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(XdgWorkspace::acceptable(row.url), row.ok) << row.url;
    }
}

// Stands in for the desktop's file manager service: records what ShowItems was asked to show.
class FileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Anything but a two-argument ShowItems is declined, so the later Ping still gets an
        // answer and finishes.
        if (message.member() != "ShowItems" || message.arguments().size() != 2) {
            return false;
        }
        shown = message.arguments().at(0).toStringList();
        startup = message.arguments().at(1).toString();
        connection.send(message.createReply());
        return true;
    }
    QStringList shown;
    // Starts as "none" so the test can tell an empty startup id really arrived.
    QString startup = "none";
};

TEST(XdgWorkspace, RevealShowsTheFileSelectedInTheFileManagerElseOpensItsFolder)
{
    QtExecutor executor;
    async::ExecutorScope scope(executor);
    QTemporaryDir scratch;
    // The opener writes what it was given, one argument a line.
    const QString opener = scratch.filePath("opener");
    const QString opened = scratch.filePath("opened");
    {
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script prints each argument on a line of its own into the opened file, so the test
        // sees exactly what the opener received.
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + "'\n").toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    XdgWorkspace workspace(opener.toStdString());
    // The space in the folder name checks that the URLs are percent-encoded.
    const std::string file = "/tmp/Shared cards/Nocturo-2026-12-15-1842.png";
    const auto openedText = [&] {
        QFile in(opened);
        return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
    };

    // The kernel notes each start of the opener as it happens, before the start returns.
    const int openerRuns = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(openerRuns, 0);
    ASSERT_GE(inotify_add_watch(openerRuns, QFile::encodeName(opener).constData(), IN_OPEN), 0);

    FileManager manager;
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stand-in file manager");
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    ASSERT_TRUE(bus.registerService(XdgWorkspace::fileManagerService));
    workspace.reveal(file);
    EXPECT_TRUE(test::spinUntil([&] { return !manager.shown.isEmpty(); }));
    // The file manager is sent a file URL with the space encoded as %20.
    EXPECT_EQ(manager.shown, QStringList { "file:///tmp/Shared%20cards/Nocturo-2026-12-15-1842.png" });
    // The startup id is sent as an empty string.
    EXPECT_EQ(manager.startup, "");
    // The stand-in answers in order, so once a later call on the application's connection has its
    // answer, the application has handled the answer to ShowItems.
    bool answered = false;
    QDBusPendingCallWatcher later(
        sessionBus().asyncCall(QDBusMessage::createMethodCall(XdgWorkspace::fileManagerService,
            "/org/freedesktop/FileManager1", XdgWorkspace::fileManagerService, "Ping")));
    QObject::connect(&later, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    ASSERT_TRUE(test::spinUntil([&] { return answered; }));
    char run[sizeof(inotify_event) + NAME_MAX + 1];
    // The read on the non-blocking descriptor fails when no IN_OPEN event is queued, showing the
    // opener never started.
    EXPECT_LT(read(openerRuns, run, sizeof run), 0) << "the file manager answered; no folder opens as well";
    close(openerRuns);

    // No file manager on the bus: the folder opens instead.
    bus.unregisterService(XdgWorkspace::fileManagerService);
    bus.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("stand-in file manager");
    workspace.reveal(file);
    // Without a file manager, the opener is given the parent folder's URL instead of the file.
    EXPECT_TRUE(test::spinUntil([&] { return !openedText().empty(); }));
    EXPECT_EQ(openedText(), "file:///tmp/Shared%20cards\n");
}

TEST(XdgWorkspace, NotificationSettingsOnlyForDesktopsWithAPageOfTheirOwn)
{
    struct Row {
        const char* desktops;
        const char* name; // none: no page
        const char* program;
    };
    // Desktops are colon-separated and entries are compared whole: ubuntu:GNOME counts as GNOME,
    // while GNOME-Flashback, XFCE and an empty value have no page.
    const Row rows[] = {
        { "GNOME", "Settings", "gnome-control-center" },
        { "ubuntu:GNOME", "Settings", "gnome-control-center" },
        { "KDE", "Settings", "systemsettings" },
        { "XFCE", nullptr, nullptr },
        { "GNOME-Flashback:Unity", nullptr, nullptr },
        { "", nullptr, nullptr },
    };
    for (const Row& row : rows) {
        // Only XDG_CURRENT_DESKTOP has a value in this lookup, so the row alone decides the
        // desktop.
        const auto session = Session::from([&](const char* name) -> std::optional<std::string> {
            return std::string_view(name) == "XDG_CURRENT_DESKTOP" ? std::optional<std::string>(row.desktops)
                                                                   : std::nullopt;
        });
        const auto page = XdgWorkspace::notificationSettings(session.desktop);
        ASSERT_EQ(page.has_value(), row.name != nullptr) << row.desktops;
        if (page) {
            EXPECT_EQ(page->name, row.name);
            // Only the program at the front of the command is checked.
            EXPECT_EQ(page->command.front(), row.program);
        }
    }
}

} // namespace
} // namespace nocturo::platform
