// The receiving side of the front-window reports, on the test services' session bus: a fake KWin on a
// connection of its own loads the script as KWin would (reading its file), and then calls in as any
// KWin script does, from KWin's own connection; a fake GNOME Shell takes the watch as Nocturo's
// extension would, and reports from the shell's own connection.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "platform/linux/CompositorFrontWindow.h"
#include "support/Poll.h"

namespace nocturo::platform {
namespace {

// KWin's scripting service as Nocturo sees it. Each load reads the script's file at once, as the token
// and the address it holds are the script's only knowledge of Nocturo.
class FakeKWin final : public QDBusVirtualObject {
public:
    FakeKWin()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-kwin"))
    {
        registered_ = bus_.registerVirtualObject("/Scripting", this) && bus_.registerService("org.kde.KWin");
    }
    ~FakeKWin() override
    {
        bus_.unregisterService("org.kde.KWin");
        bus_.unregisterObject("/Scripting");
        QDBusConnection::disconnectFromBus("fake-kwin");
    }

    bool registered() const { return registered_; }
    // The connection every KWin script calls from.
    QDBusConnection& bus() { return bus_; }

    int loads = 0;
    int unloads = 0;
    bool loaded = false;
    QString file; // the last script's file
    QString token; // what the last script was given
    QString nocturo; // whom it calls

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QVariant answer;
        if (member == "loadScript") {
            ++loads;
            loaded = true;
            file = message.arguments().value(0).toString();
            QFile source(file);
            source.open(QIODevice::ReadOnly);
            const QString text = QString::fromUtf8(source.readAll());
            token = QRegularExpression(R"re(const token = "([^"]*)")re").match(text).captured(1);
            nocturo = QRegularExpression(R"re(callDBus\("([^"]*)")re").match(text).captured(1);
            answer = loads;
        } else if (member == "unloadScript") {
            ++unloads;
            answer = std::exchange(loaded, false);
        } else if (member == "isScriptLoaded") {
            answer = loaded;
        }
        connection.send(answer.isValid() ? message.createReply(answer) : message.createReply());
        return true;
    }

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

// A call to Nocturo's report object, waited for (running `meanwhile` at every turn of the wait).
QDBusMessage callNocturo(QDBusConnection& from, const QString& to, const QString& member,
    const QVariantList& args, const std::function<void()>& meanwhile = {})
{
    auto message
        = QDBusMessage::createMethodCall(to, "/org/nocturo/FrontWindow", "org.nocturo.FrontWindow", member);
    message.setArguments(args);
    QDBusPendingCallWatcher watcher(from.asyncCall(message));
    test::spinUntil([&] { return watcher.isFinished(); }, test::pollLimitMs, meanwhile);
    return watcher.reply();
}

bool accepted(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Nocturo's side, once the fake KWin has loaded its script.
struct Loaded {
    explicit Loaded(CompositorFrontWindow::Timing timing, CompositorFrontWindow::Handlers handlers = {})
        : front(CompositorFrontWindow::Compositor::kwin, std::move(handlers), timing)
    {
        ready = kwin.registered()
            && test::spinUntil([&] { return kwin.loads == 1 && front.reportsActivations(); });
    }

    // A call of the script's, with the given token.
    bool scriptCalls(const QString& member, QVariantList args, const QString& token,
        const std::function<void()>& meanwhile = {})
    {
        args.prepend(token);
        return accepted(callNocturo(kwin.bus(), kwin.nocturo, member, args, meanwhile));
    }

    FakeKWin kwin;
    CompositorFrontWindow front;
    bool ready = false;
};

struct Case {
    const char* name;
    bool fromKWin;
    std::optional<QString> token; // none: the call without a token; empty: the script's own
    bool counts;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class FrontReports : public testing::TestWithParam<Case> { };

INSTANTIATE_TEST_SUITE_P(Senders, FrontReports,
    testing::Values(Case { "ourScript", true, QString(), true },
        Case { "anotherScriptWithAGuessedToken", true, QString("0123456789abcdef0123456789abcdef"), false },
        Case { "anotherScriptWithoutAToken", true, std::nullopt, false },
        Case { "anotherProgramWithTheToken", false, QString(), false }),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Only Nocturo's script counts: it alone holds the token, and it calls from KWin's connection.
TEST_P(FrontReports, CountOnlyFromOurScript)
{
    int activations = 0;
    Loaded loaded({}, { [&] { ++activations; }, {} });
    ASSERT_TRUE(loaded.ready);
    ASSERT_FALSE(loaded.kwin.token.isEmpty());
    EXPECT_FALSE(loaded.front.fillsScreen());

    const Case& c = GetParam();
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "another-program");
    QDBusConnection& from = c.fromKWin ? loaded.kwin.bus() : other;
    QVariantList args { true, true };
    if (c.token) {
        args.prepend(c.token->isEmpty() ? loaded.kwin.token : *c.token);
    }
    EXPECT_EQ(accepted(callNocturo(from, loaded.kwin.nocturo, "front", args)), c.counts);
    EXPECT_EQ(loaded.front.fillsScreen(), c.counts ? std::optional(true) : std::nullopt);
    EXPECT_EQ(activations, c.counts ? 1 : 0);
    // Once the script has run, its file, which holds the token, is gone.
    EXPECT_EQ(QFile::exists(loaded.kwin.file), !c.counts);
    QDBusConnection::disconnectFromBus("another-program");
}

TEST(FrontReportsTest, AReportNotRenewedGoesStaleAndTheSilentScriptIsLoadedAnew)
{
    const CompositorFrontWindow::Timing timing { .renewMs = 100, .staleMs = 1000, .checkMs = 200 };
    Loaded loaded(timing);
    ASSERT_TRUE(loaded.ready);
    const QString first = loaded.kwin.token;

    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(loaded.scriptCalls("front", { true, false }, first));
    EXPECT_EQ(loaded.front.fillsScreen(), true);
    ASSERT_TRUE(test::spinUntil([&] { return !loaded.front.fillsScreen(); }));
    EXPECT_GE(since.elapsed(), timing.staleMs);
    EXPECT_FALSE(loaded.front.reportsActivations());
    // The script is still loaded, but silent: it is unloaded and loaded again, under a new token. The
    // fake runs no script, so each one loaded goes silent in turn: a test held up past the bound sees
    // more than one reload, each after an unload.
    ASSERT_TRUE(test::spinUntil([&] { return loaded.kwin.loads >= 2; }));
    EXPECT_EQ(loaded.kwin.unloads, loaded.kwin.loads - 1);
    EXPECT_NE(loaded.kwin.token, first);
    EXPECT_FALSE(loaded.scriptCalls("front", { true, false }, first));
    EXPECT_FALSE(loaded.front.fillsScreen());
    // The script loaded last is heard; made again with the newer token should one more reload come
    // while the call is on its way.
    EXPECT_TRUE(test::spinUntil([&] {
        return loaded.scriptCalls("front", { false, false }, loaded.kwin.token);
    }));
    EXPECT_EQ(loaded.front.fillsScreen(), false);
}

// The script's renewal is answered only after a while; each answer brings the next report, and so the
// report holds for as long as the script renews it, many times the bound.
TEST(FrontReportsTest, AReportRenewedByTheScriptHolds)
{
    const CompositorFrontWindow::Timing timing { .renewMs = 200, .staleMs = 1000, .checkMs = 200 };
    Loaded loaded(timing);
    ASSERT_TRUE(loaded.ready);
    const QString token = loaded.kwin.token;
    ASSERT_TRUE(loaded.scriptCalls("front", { true, false }, token));

    QElapsedTimer clock;
    clock.start();
    bool held = true;
    const auto look = [&] { held = held && loaded.front.fillsScreen() == true; };
    int renewals = 0;
    while (clock.elapsed() < 3 * timing.staleMs && renewals < 100) {
        QElapsedTimer answered;
        answered.start();
        ASSERT_TRUE(loaded.scriptCalls("renew", {}, token, look));
        EXPECT_GE(answered.elapsed(), timing.renewMs);
        ++renewals;
        ASSERT_TRUE(loaded.scriptCalls("front", { true, false }, token));
        look();
    }
    EXPECT_TRUE(held);
    EXPECT_EQ(loaded.kwin.loads, 1);
    EXPECT_GE(renewals, 3);
}

// GNOME Shell as Nocturo sees it: the shell's name on a connection of its own, and Nocturo's extension
// on it, whose answers to Watch wait until the test gives them.
class FakeShell final : public QDBusVirtualObject {
public:
    FakeShell()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-shell"))
    {
        registered_ = bus_.registerVirtualObject("/org/nocturo/Shell", this)
            && bus_.registerService("org.gnome.Shell");
    }
    ~FakeShell() override
    {
        bus_.unregisterService("org.nocturo.Shell");
        bus_.unregisterService("org.gnome.Shell");
        bus_.unregisterObject("/org/nocturo/Shell");
        QDBusConnection::disconnectFromBus("fake-shell");
    }

    bool registered() const { return registered_; }
    QDBusConnection& bus() { return bus_; }

    std::vector<QDBusMessage> watches; // not answered yet

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() != "Watch") {
            return false;
        }
        message.setDelayedReply(true);
        watches.push_back(message);
        return true;
    }

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

// The extension's name held by another program while the extension is off in the shell; Nocturo asks
// the shell anyway, and the refusal comes only after the name has passed to the shell, whose extension
// takes the second watch. That late refusal is of the first: the reports count.
TEST(ShellReportsTest, ARefusalComingAfterTheNamePassedToTheShellLeavesTheNewWatch)
{
    FakeShell shell;
    ASSERT_TRUE(shell.registered());
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "another-program");
    ASSERT_TRUE(other.registerService("org.nocturo.Shell"));
    CompositorFrontWindow front(CompositorFrontWindow::Compositor::gnomeShell, {});
    ASSERT_TRUE(test::spinUntil([&] { return shell.watches.size() == 1; }));

    other.unregisterService("org.nocturo.Shell");
    ASSERT_TRUE(shell.bus().registerService("org.nocturo.Shell"));
    ASSERT_TRUE(test::spinUntil([&] { return shell.watches.size() == 2; }));
    shell.bus().send(shell.watches[0].createErrorReply(QDBusError::UnknownObject, "no extension"));
    shell.bus().send(shell.watches[1].createReply());
    const QString nocturo = QDBusConnection::sessionBus().baseService();
    EXPECT_TRUE(accepted(callNocturo(shell.bus(), nocturo, "front", { true, false })));
    EXPECT_EQ(front.fillsScreen(), true);
    EXPECT_TRUE(front.reportsActivations());
    QDBusConnection::disconnectFromBus("another-program");
}

// Until the extension's first report to a watch is in, Nocturo holds (counts the front window as
// filling its screen) rather than guess: an effect decided in that moment waits for its next try. The
// report then decides, and a refused watch leaves it unknown.
TEST(ShellReportsTest, TheFrontWindowCountsAsFillingTheScreenUntilTheNewOwnersReportIsIn)
{
    FakeShell shell;
    ASSERT_TRUE(shell.registered());
    ASSERT_TRUE(shell.bus().registerService("org.nocturo.Shell"));
    CompositorFrontWindow front(CompositorFrontWindow::Compositor::gnomeShell, {});
    ASSERT_TRUE(test::spinUntil([&] { return shell.watches.size() == 1; }));
    EXPECT_EQ(front.fillsScreen(), true);
    shell.bus().send(shell.watches[0].createReply());
    const QString nocturo = QDBusConnection::sessionBus().baseService();
    EXPECT_TRUE(accepted(callNocturo(shell.bus(), nocturo, "front", { false, false })));
    EXPECT_EQ(front.fillsScreen(), false);

    // The name passes to another program and back: asked again, held again.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "another-program");
    shell.bus().unregisterService("org.nocturo.Shell");
    ASSERT_TRUE(other.registerService("org.nocturo.Shell"));
    ASSERT_TRUE(test::spinUntil([&] { return shell.watches.size() == 2; }));
    EXPECT_EQ(front.fillsScreen(), true);
    shell.bus().send(shell.watches[1].createErrorReply(QDBusError::UnknownObject, "no extension"));
    ASSERT_TRUE(test::spinUntil([&] { return front.fillsScreen() != std::optional<bool>(true); }));
    EXPECT_EQ(front.fillsScreen(), std::nullopt);
    QDBusConnection::disconnectFromBus("another-program");
}

// A shell that never reports holds nothing back for long: past the wait the front window is unknown again.
TEST(ShellReportsTest, AFirstReportThatNeverComesIsWaitedForOnlyAWhile)
{
    FakeShell shell;
    ASSERT_TRUE(shell.registered());
    ASSERT_TRUE(shell.bus().registerService("org.nocturo.Shell"));
    CompositorFrontWindow::Timing timing;
    timing.answerMs = 300;
    CompositorFrontWindow front(CompositorFrontWindow::Compositor::gnomeShell, {}, timing);
    ASSERT_TRUE(test::spinUntil([&] { return shell.watches.size() == 1; }));
    EXPECT_EQ(front.fillsScreen(), true);
    shell.bus().send(shell.watches[0].createReply());
    ASSERT_TRUE(test::spinUntil([&] { return front.fillsScreen() != std::optional<bool>(true); }));
    EXPECT_EQ(front.fillsScreen(), std::nullopt);
}

} // namespace
} // namespace nocturo::platform
