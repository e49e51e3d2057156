#include "platform/linux/SessionIdleTime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include "platform/linux/LinuxSystemState.h"
#include "platform/linux/SessionBus.h"
#include "support/QtLoop.h"
#include "support/ScopedEnv.h"

namespace nocturo::platform {
namespace {

// A stand-in for the session's idle service: answers the one idle question at its path with the
// given value, or an error for any other call.
class IdleService : public QDBusVirtualObject {
public:
    IdleService(QString interface, QString method)
        : interface_(std::move(interface))
        , method_(std::move(method))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        ++calls;
        if (message.interface() == interface_ && message.member() == method_) {
            bus.send(message.createReply(QVariantList { answer }));
        } else {
            bus.send(message.createErrorReply(QDBusError::UnknownMethod, "no"));
        }
        return true;
    }

    QVariant answer;
    int calls = 0;

private:
    QString interface_;
    QString method_;
};

struct Fixture {
    const char* name;
    Session::IdleSource source;
    const char* path;
    const char* interface;
    const char* method;
    QVariant idle; // 61.5 s in the service's own type
};

TEST(SessionIdleTimeTest, AsksEachSessionServiceInItsOwnTermsAndFollowsIt)
{
    const Fixture fixtures[] = {
        { "gnome", Session::IdleSource::mutterIdleMonitor, "/org/gnome/Mutter/IdleMonitor/Core",
            "org.gnome.Mutter.IdleMonitor", "GetIdletime", QVariant::fromValue(qulonglong(61500)) },
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, f.name);
        ASSERT_TRUE(bus.isConnected());
        IdleService service(f.interface, f.method);
        service.answer = f.idle;
        ASSERT_TRUE(bus.registerVirtualObject(f.path, &service));

        SessionIdleTime idle(f.source, { bus.baseService().toStdString(), 50 });
        ASSERT_TRUE(test::spinUntil([&] { return idle.seconds().has_value(); }));
        EXPECT_DOUBLE_EQ(*idle.seconds(), 61.5);

        // The user touches the keyboard: a later read follows without anyone asking twice.
        service.answer = f.idle.metaType().id() == QMetaType::UInt ? QVariant::fromValue(uint(200))
                                                                   : QVariant::fromValue(qulonglong(200));
        EXPECT_TRUE(test::spinUntil([&] { return idle.seconds() == 0.2; }));

        // A wrong answer (or a service gone) is no reading at all, never a guess.
        service.answer = QVariant::fromValue(QString("soon"));
        EXPECT_TRUE(test::spinUntil([&] { return !idle.seconds().has_value(); }));
        bus.unregisterObject(f.path);
        QDBusConnection::disconnectFromBus(f.name);
    }
}

TEST(SessionIdleTimeTest, SourcesWithoutABusServiceAskNothing)
{
    for (const auto source : { Session::IdleSource::xScreenSaver, Session::IdleSource::waylandIdleNotifier,
             Session::IdleSource::none }) {
        EXPECT_FALSE(SessionIdleTime::asksBus(source));
        SessionIdleTime idle(source);
        EXPECT_FALSE(idle.seconds().has_value());
    }
    EXPECT_TRUE(SessionIdleTime::asksBus(Session::IdleSource::mutterIdleMonitor));
}

// Under Xwayland the X server's idle time sees only X clients: a Wayland session's state asks the
// session's own service from its start, and a session without one counts the user as present.
TEST(SessionIdleTimeTest, TheSystemStateOfAWaylandSessionNeverReadsXwaylandsIdleTime)
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mutter");
    ASSERT_TRUE(bus.isConnected());
    IdleService mutter("org.gnome.Mutter.IdleMonitor", "GetIdletime");
    mutter.answer = QVariant::fromValue(qulonglong(4321000));
    ASSERT_TRUE(bus.registerVirtualObject("/org/gnome/Mutter/IdleMonitor/Core", &mutter));
    ASSERT_TRUE(bus.registerService("org.gnome.Mutter.IdleMonitor"));

    const test::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
    {
        const test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
        LinuxSystemState gnome;
        // Asked from the start, so the first read (an effect's first try) already has the answer.
        ASSERT_TRUE(test::spinUntil([&] { return mutter.calls > 0; }));
        EXPECT_TRUE(test::spinUntil([&] { return gnome.secondsSinceInput() == 4321.0; }));
    }
    {
        const test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "sway");
        LinuxSystemState other;
        EXPECT_EQ(other.secondsSinceInput(), 0);
        // A question of ours sent after the start is answered after any the state sent then: by its
        // answer the state would have heard the monitor, had it asked.
        const int callsBefore = mutter.calls;
        QDBusPendingCallWatcher ours(
            sessionBus().asyncCall(QDBusMessage::createMethodCall("org.gnome.Mutter.IdleMonitor",
                "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", "GetIdletime")));
        bool answered = false;
        QObject::connect(&ours, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
        ASSERT_TRUE(test::spinUntil([&] { return answered; }));
        EXPECT_EQ(mutter.calls, callsBefore + 1);
        EXPECT_EQ(other.secondsSinceInput(), 0);
    }
    bus.unregisterService("org.gnome.Mutter.IdleMonitor");
    QDBusConnection::disconnectFromBus("mutter");
}

} // namespace
} // namespace nocturo::platform
