/*
 * Registers a D-Bus object on Qt's session bus, writes a KWin script to a private file in the
 * runtime folder, and asks KWin's scripting service to load it and then start it. The script calls
 * the object's "front" method with (fills, activated). K holds all the state: the last fill
 * reported, the callback, KWin's unique name taken from the loadScript reply, and what start()
 * managed to create, so the destructor undoes only that. KWinFrontWindow only builds and starts K
 * and reads its last fill value.
 */
#include "platform/linux/KWinFrontWindow.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace nocturo::platform {

namespace {

constexpr const char* kwinService = "org.kde.KWin";
constexpr const char* scriptingPath = "/Scripting";
constexpr const char* scriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* reportPath = "/org/nocturo/KWinFront";
constexpr const char* reportInterface = "org.nocturo.KWinFront";

// Reports (filled screen, activated) for the active window: at start, on every activation, and when
// the active window enters or leaves full screen. The desktop's own window covers the screen too, so
// only ordinary application windows count.
constexpr const char* scriptSource = R"(
function report(activated) {
    const w = workspace.activeClient;
    let fills = false;
    if (w && w.normalWindow) {
        const g = w.frameGeometry;
        const s = workspace.clientArea(KWin.ScreenArea, w);
        fills = w.fullScreen || (g.x == s.x && g.y == s.y && g.width == s.width && g.height == s.height);
    }
    callDBus("%1", "%2", "%3", "front", fills, activated);
}
function watch(w) {
    w.fullScreenChanged.connect(function () { if (w === workspace.activeClient) report(false); });
    w.frameGeometryChanged.connect(function () { if (w === workspace.activeClient) report(false); });
}
workspace.clientList().forEach(watch);
workspace.clientAdded.connect(watch);
workspace.clientActivated.connect(function () { report(true); });
report(false);
)";

} // namespace

struct KWinFrontWindow::K final : QDBusVirtualObject {
    std::function<void()> activated;
    std::optional<bool> fills;
    QString kwin; // KWin's unique name: the only sender whose reports count
    QString plugin;
    QString scriptFile;
    // Set only when the object path was taken, so the destructor unregisters only a path that is
    // its own.
    bool registered = false;

    // Describes the single method with its two boolean in-arguments, in the order the script sends
    // them.
    QString introspect(const QString&) const override
    {
        return QString(R"(<interface name="%1"><method name="front">)"
                       R"(<arg type="b" direction="in"/><arg type="b" direction="in"/></method></interface>)")
            .arg(reportInterface);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves calls to any other interface or member unhandled.
        if (message.interface() != reportInterface || message.member() != "front") {
            return false;
        }
        const auto args = message.arguments();
        // `kwin` stays empty until loadScript has answered, so every report before that is
        // refused, as is one with the wrong number of arguments.
        if (kwin.isEmpty() || message.service() != kwin || args.size() != 2) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, "only KWin reports here"));
            return true;
        }
        connection.send(message.createReply());
        fills = args[0].toBool();
        // Only activation reports reach the callback; full-screen and geometry reports just
        // replace `fills`.
        if (args[1].toBool() && activated) {
            activated();
        }
        return true;
    }

    void start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // If the path cannot be registered, nothing else is created and fillsScreen stays empty.
        if (!bus.isConnected() || !bus.registerVirtualObject(reportPath, this, QDBusConnection::SingleNode)) {
            return;
        }
        registered = true;
        // KWin reads the script from a file: a private one in the runtime folder.
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty() || !QDir(runtime).mkpath("nocturo")) {
            return;
        }
        // The process id keeps instances apart: pid 4242 gives "nocturo-front-4242" and the file
        // "<runtime>/nocturo/nocturo-front-4242.js".
        plugin = QString("nocturo-front-%1").arg(::getpid());
        scriptFile = runtime + "/nocturo/" + plugin + ".js";
        QFile file(scriptFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
            return;
        }
        // Fills the script's placeholders with this connection's unique name, the report path and
        // the interface, so the script calls straight back to this process.
        file.write(QString(scriptSource).arg(bus.baseService(), reportPath, reportInterface).toUtf8());
        file.close();
        auto load = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, "loadScript");
        load << scriptFile << plugin;
        // Asynchronous so that the constructor never waits on KWin; the watcher deletes itself
        // once it has finished.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(load));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() != QDBusMessage::ReplyMessage) {
                return;
            }
            // The reply's sender is KWin's unique name, which from now on is the only sender
            // handleMessage accepts.
            kwin = reply.service();
            // Runs the scripts loaded and not yet running: ours.
            QDBusConnection::sessionBus().send(
                QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, "start"));
        });
    }

    ~K() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // A non-empty `kwin` means loadScript succeeded, so only then is there a script to unload.
        if (!kwin.isEmpty()) {
            auto unload = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, "unloadScript");
            unload << plugin;
            // Waited for, briefly: a script left behind would report into the void.
            bus.asyncCall(unload, 500).waitForFinished();
        }
        if (registered) {
            bus.unregisterObject(reportPath);
        }
        // Removed even when loading failed, since the file was written before KWin was asked.
        if (!scriptFile.isEmpty()) {
            QFile::remove(scriptFile);
        }
    }
};

KWinFrontWindow::KWinFrontWindow(std::function<void()> activated)
    : k_(std::make_unique<K>())
{
    // Set before start(), which registers the object that invokes it.
    k_->activated = std::move(activated);
    k_->start();
}

KWinFrontWindow::~KWinFrontWindow() = default;

std::optional<bool> KWinFrontWindow::fillsScreen() const
{
    // Empty until the first accepted report arrives.
    return k_->fills;
}

} // namespace nocturo::platform
