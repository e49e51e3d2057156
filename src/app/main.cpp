// Nocturo's entry point: wires the real implementations of the platform layer, makes the one feed and
// puts the moon in the tray. The application takes no arguments, reads no environment variables of
// its own and prints nothing.
#include <QApplication>
#include <QtGlobal>

#include <memory>

#include "app/Feed.h"
#include "app/QuickLook.h"
#include "async/NotificationCenter.h"
#include "platform/FileDefaults.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/XdgBrowserSession.h"
#include "platform/qt/FreedesktopNotifications.h"
#include "platform/qt/QtApplicationEvents.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtHttpTransport.h"
#include "platform/qt/XdgWorkspace.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/TrayStatusItem.h"

namespace {

using namespace nocturo;

// The real implementations behind the platform interfaces, one each for the life of the process.
struct Desktop {
    platform::QtExecutor executor;
    async::ExecutorScope scope { executor };
    async::NotificationCenter center { &executor };
    platform::FileDefaults defaults { platform::FileDefaults::defaultPath(), &center };
    platform::LibsecretStore secrets;
    platform::QtHttpTransport transport;
    platform::FreedesktopNotifications notifications;
    platform::XdgWorkspace workspace;

    Feed::Services services()
    {
        return { executor, defaults, transport, secrets, notifications, workspace, center };
    }
};

// The application writes no log: whatever Qt would say goes nowhere.
void silence(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

int main()
{
    qInstallMessageHandler(silence);
    int argc = 1;
    char name[] = "nocturo";
    char* argv[] = { name, nullptr };
    QApplication application(argc, argv);
    QApplication::setApplicationName("Nocturo");
    QApplication::setQuitOnLastWindowClosed(false);

    Desktop desktop;
    platform::forwardApplicationEvents(application, desktop.center);

    // The feed makes the account (restoring the saved sign-in), the other models, and starts polling.
    Feed feed(desktop.services(), nullptr, nullptr, true);
    // Sign-in pages open through the same workspace as every other page.
    feed.account().browserSessions = platform::XdgBrowserSession::factory(
        { [&workspace = desktop.workspace](const std::string& url) { return workspace.open(url); }, {} });

    ui::TrayStatusItem tray([&feed] { return quickLook(feed, [] { QApplication::quit(); }); });
    tray.content().observe(feed);
    tray.content().observe(feed.account());
    tray.install();

    return QApplication::exec();
}
