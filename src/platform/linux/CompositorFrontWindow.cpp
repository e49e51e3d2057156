#include "platform/linux/CompositorFrontWindow.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <unistd.h>

namespace nocturo::platform {

namespace {

constexpr const char* kwinService = "org.kde.KWin";
constexpr const char* scriptingPath = "/Scripting";
constexpr const char* scriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* reportPath = "/org/nocturo/FrontWindow";
constexpr const char* reportInterface = "org.nocturo.FrontWindow";
constexpr const char* shellService = "org.gnome.Shell";
// Nocturo's own GNOME Shell extension (resources/gnome-shell).
constexpr const char* extensionService = "org.nocturo.Shell";
constexpr const char* extensionPath = "/org/nocturo/Shell";

// Reports (filled screen, activated) for the active window: at start, on every activation, and when
// the active window enters or leaves full screen. The desktop's own window covers the screen too, so
// only ordinary application windows count. Our own windows are not reported: one of them taking the
// focus is no turn to another application, and the window behind still decides what fills the screen.
// Every call carries the token this script alone was given: any KWin script calls from KWin's
// connection. Nocturo answers a renewal only after a while, and each answer brings a fresh report and
// the next renewal, so the report lasts exactly as long as the script runs.
constexpr const char* scriptSource = R"(
const token = "%5";
function report(activated) {
    const w = workspace.activeClient;
    if (w && w.pid == %4) return;
    let fills = false;
    if (w && w.normalWindow) {
        const g = w.frameGeometry;
        const s = workspace.clientArea(KWin.ScreenArea, w);
        fills = w.fullScreen || (g.x == s.x && g.y == s.y && g.width == s.width && g.height == s.height);
    }
    callDBus("%1", "%2", "%3", "front", token, fills, activated);
}
function renew() {
    callDBus("%1", "%2", "%3", "renew", token, function () { report(false); renew(); });
}
function watch(w) {
    w.fullScreenChanged.connect(function () { if (w === workspace.activeClient) report(false); });
    w.frameGeometryChanged.connect(function () { if (w === workspace.activeClient) report(false); });
}
workspace.clientList().forEach(watch);
workspace.clientAdded.connect(watch);
// KWin first clears the active window at every change of it: only the window that then takes the
// focus is a turn to it.
workspace.clientActivated.connect(function (w) { report(!!w); });
report(false);
renew();
)";

} // namespace

struct CompositorFrontWindow::Listener final : QDBusVirtualObject {
    Compositor compositor = Compositor::kwin;
    Handlers handlers;
    Timing timing;
    std::optional<bool> fills;
    QString reporter; // the compositor's unique name: the only sender whose reports count
    QString plugin;
    QString scriptFile; // until the script has run: it holds the token
    QString token; // of the KWin script loaded last: only its calls count
    QElapsedTimer heard; // since the script was loaded or last called with its token
    bool registered = false;
    bool watched = false; // the extension took the watch and has not gone since
    // A watch of the extension's latest owner is on its way, or taken and its first report not yet in.
    bool asking = false;
    QElapsedTimer asked; // since the watch now waiting for its first report was asked
    // Counts the extension's changes of owner: the answers to an earlier owner's watch decide nothing.
    unsigned owners = 0;
    std::unique_ptr<QDBusServiceWatcher> extension;
    QTimer* scriptCheck = nullptr; // asks KWin whether the script is still loaded

    QString introspect(const QString&) const override
    {
        if (compositor == Compositor::kwin) {
            return QString(R"(<interface name="%1"><method name="front"><arg type="s" direction="in"/>)"
                           R"(<arg type="b" direction="in"/><arg type="b" direction="in"/></method>)"
                           R"(<method name="renew"><arg type="s" direction="in"/></method></interface>)")
                .arg(reportInterface);
        }
        return QString(R"(<interface name="%1"><method name="front">)"
                       R"(<arg type="b" direction="in"/><arg type="b" direction="in"/></method>)"
                       R"(<method name="pressed"/></interface>)")
            .arg(reportInterface);
    }

    // Whether the compositor's reports count now: on Plasma, only while the script keeps renewing.
    bool fresh() const
    {
        return compositor != Compositor::kwin || (heard.isValid() && heard.elapsed() <= timing.staleMs);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != reportInterface) {
            return false;
        }
        auto args = message.arguments();
        const bool kwin = compositor == Compositor::kwin;
        const QString member = message.member();
        const bool front = member == "front" && args.size() == (kwin ? 3 : 2);
        const bool pressed = !kwin && member == "pressed" && args.empty();
        const bool renew = kwin && member == "renew" && args.size() == 1;
        if (!front && !pressed && !renew) {
            return false;
        }
        const QString given = kwin ? args.takeFirst().toString() : QString();
        if (reporter.isEmpty() || message.service() != reporter
            || (kwin && (token.isEmpty() || given != token))) {
            connection.send(
                message.createErrorReply(QDBusError::AccessDenied, "only the compositor reports here"));
            return true;
        }
        if (kwin) {
            heard.start();
            // The script has run, so KWin has read its file: the token need not stay on disk.
            if (!scriptFile.isEmpty()) {
                QFile::remove(scriptFile);
                scriptFile.clear();
            }
        }
        if (renew) {
            QTimer::singleShot(timing.renewMs, this,
                [answer = message.createReply()] { QDBusConnection::sessionBus().send(answer); });
            return true;
        }
        connection.send(message.createReply());
        // A copy of the handler: it may end this object's owner's interest.
        if (pressed) {
            if (const auto handler = handlers.pressedElsewhere) {
                handler();
            }
            return true;
        }
        fills = args[0].toBool();
        asking = false;
        if (const auto handler = handlers.activated; handler && args[1].toBool()) {
            handler();
        }
        return true;
    }

    void start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.registerVirtualObject(reportPath, this, QDBusConnection::SingleNode)) {
            return;
        }
        registered = true;
        if (compositor == Compositor::kwin) {
            loadScript(bus);
            return;
        }
        // The extension may come and go (turned off, or off while the screen is locked), and its name
        // may pass from another owner to the shell: asked again each time it has a new owner.
        extension = std::make_unique<QDBusServiceWatcher>(
            extensionService, bus, QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(extension.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                ++owners;
                reporter.clear();
                fills.reset();
                watched = false;
                asking = !owner.isEmpty();
                if (asking) {
                    asked.start();
                    watchShell();
                }
            });
        asking = true;
        asked.start();
        watchShell();
    }

    // Asks the extension for reports, of the shell's own connection only: a program that took the
    // extension's name is never asked, and its reports are refused.
    void watchShell()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        auto owner = QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner");
        owner << QString(shellService);
        then(bus.asyncCall(owner), [this, asked = owners](const QDBusMessage& reply) {
            if (asked != owners) {
                return;
            }
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
                asking = false;
                return;
            }
            const QString shell = reply.arguments().front().toString();
            reporter = shell;
            auto watch = QDBusMessage::createMethodCall(shell, extensionPath, extensionService, "Watch");
            then(QDBusConnection::sessionBus().asyncCall(watch), [this, asked](const QDBusMessage& answer) {
                // An answer come late for an earlier owner of the name decides nothing: the shell's
                // connection is the same, and a late refusal would undo the watch the shell took since.
                if (asked != owners) {
                    return;
                }
                watched = answer.type() == QDBusMessage::ReplyMessage;
                if (!watched) {
                    reporter.clear();
                    asking = false;
                }
            });
        });
    }

    void loadScript(QDBusConnection& bus)
    {
        // KWin reads the script from a file: a private one in the runtime folder.
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty() || !QDir(runtime).mkpath("nocturo")) {
            return;
        }
        // A name nobody can guess, so no other program of the session can unload it by name.
        if (plugin.isEmpty()) {
            plugin = "nocturo-front-" + QUuid::createUuid().toString(QUuid::Id128);
        }
        // A fresh token for each load: whatever the last script was told counts no more.
        token = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
        fills.reset();
        heard.invalidate();
        scriptFile = runtime + "/nocturo/" + plugin + ".js";
        QFile file(scriptFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
            return;
        }
        file.write(
            QString(scriptSource)
                .arg(bus.baseService(), reportPath, reportInterface, QString::number(::getpid()), token)
                .toUtf8());
        file.close();
        auto load
            = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, "loadScript");
        load << scriptFile << plugin;
        then(bus.asyncCall(load), [this](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage) {
                return;
            }
            reporter = reply.service();
            heard.start();
            // Runs the scripts loaded and not yet running: ours.
            QDBusConnection::sessionBus().send(
                QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, "start"));
            keepLoaded();
        });
    }

    // Something may unload the script (or KWin restart without it), or it may stop renewing: asked
    // now and then, and loaded anew when gone or silent; meanwhile its last report no longer counts.
    void keepLoaded()
    {
        if (scriptCheck) {
            return;
        }
        scriptCheck = new QTimer(this);
        QObject::connect(scriptCheck, &QTimer::timeout, this, [this] {
            auto loaded = QDBusMessage::createMethodCall(
                kwinService, scriptingPath, scriptingInterface, "isScriptLoaded");
            loaded << plugin;
            then(QDBusConnection::sessionBus().asyncCall(loaded), [this](const QDBusMessage& reply) {
                const auto args = reply.arguments();
                const bool loaded
                    = reply.type() == QDBusMessage::ReplyMessage && args.size() == 1 && args[0].toBool();
                if (loaded && fresh()) {
                    return;
                }
                QDBusConnection bus = QDBusConnection::sessionBus();
                if (loaded) {
                    // KWin takes calls in order: the silent script is gone before its successor loads.
                    bus.send(unloadCall());
                }
                loadScript(bus);
            });
        });
        scriptCheck->start(timing.checkMs);
    }

    // Calls `done` on the main thread with the reply once it is in.
    template <typename Done> void then(const QDBusPendingCall& call, Done done)
    {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                done(w->reply());
            });
    }

    QDBusMessage unloadCall() const
    {
        auto unload
            = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, "unloadScript");
        unload << plugin;
        return unload;
    }

    ~Listener() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (compositor == Compositor::kwin && !reporter.isEmpty()) {
            // Waited for, briefly: a script left behind would report into the void.
            bus.asyncCall(unloadCall(), 500).waitForFinished();
        }
        if (registered) {
            bus.unregisterObject(reportPath);
        }
        if (!scriptFile.isEmpty()) {
            QFile::remove(scriptFile);
        }
    }
};

CompositorFrontWindow::CompositorFrontWindow(Compositor compositor, Handlers handlers)
    : CompositorFrontWindow(compositor, std::move(handlers), Timing {})
{
}

CompositorFrontWindow::CompositorFrontWindow(Compositor compositor, Handlers handlers, Timing timing)
    : listener_(std::make_unique<Listener>())
{
    listener_->compositor = compositor;
    listener_->handlers = std::move(handlers);
    listener_->timing = timing;
    listener_->start();
}

CompositorFrontWindow::~CompositorFrontWindow() = default;

std::optional<bool> CompositorFrontWindow::fillsScreen() const
{
    // The shell's answer is a moment away: held until it is in rather than guessed (the extension's
    // name has just come back, or Nocturo has just started).
    if (listener_->asking && listener_->asked.elapsed() < listener_->timing.answerMs) {
        return true;
    }
    return listener_->fresh() ? listener_->fills : std::nullopt;
}

bool CompositorFrontWindow::reportsActivations() const
{
    return !listener_->reporter.isEmpty()
        && (listener_->compositor == Compositor::kwin ? listener_->fresh() : listener_->watched);
}

} // namespace nocturo::platform
