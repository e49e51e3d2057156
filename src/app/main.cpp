// Nocturo's entry point: wires the real implementations of the platform layer, makes the one feed and
// puts the moon in the tray. The application takes no arguments, reads no environment variables of
// its own and prints nothing.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QtGlobal>

#include <malloc.h>
#include <memory>

#include "app/AppDelegate.h"
#include "async/NotificationCenter.h"
#include "async/Spawn.h"
#include "companion/Companion.h"
#include "companion/Feed.h"
#include "companion/Updates.h"
#include "invites/ShareWindow.h"
#include "platform/linux/AvahiAdvertiser.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/LinuxSystemState.h"
#include "platform/linux/LocalCopies.h"
#include "platform/linux/Session.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/TrayBarColors.h"
#include "platform/linux/XdgBrowserSession.h"
#include "platform/linux/XdgWorkspace.h"
#include "platform/linux/x11/X11MovieLoop.h"
#include "platform/posix/FileDefaults.h"
#include "platform/qt/FreedesktopNotifications.h"
#include "platform/qt/QtApplicationEvents.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtHttpTransport.h"
#include "platform/qt/QtLinkTransport.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtScreens.h"
#include "platform/qt/QuitSignals.h"
#include "shell/LayerShellPanel.h"
#include "shell/QtPanels.h"
#include "shell/QtScreenPanels.h"
#include "shell/SingleWindow.h"
#include "shell/TrayStatusItem.h"
#include "ui/Resources.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/Offscreen.h"
#include "ui/qt/QtMoviePlayer.h"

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
    platform::FreedesktopNotifications notifications { platform::FreedesktopNotifications::Options {
        .bus = platform::sessionBus } };
    platform::XdgWorkspace workspace;
    // Where the desktop mascot and the screen effects live.
    platform::QtScreens screens { center };
    platform::LinuxSystemState system { { .pointerOnOwnSurfaces = ui::LayerShellPanel::pointer } };
    ui::QtScreenPanels screenPanels { { .belowDesktopBars
        = platform::Session::current().fullScreenHidesBars() } };
    ui::QtMovies movies;
    // The phone link's server thread and its DNS-SD advertising.
    platform::AvahiAdvertiser advertiser;
    platform::QtLinkTransport link { advertiser };
    // Registered before the launch sequence looks for other copies; another copy may ask this one to quit.
    platform::LocalCopies copies { { .build = NOCTURO_BUILD_NUMBER,
        .onTerminateRequest = [] { QApplication::quit(); } } };

    Feed::Services services()
    {
        return { executor, defaults, transport, secrets, notifications, workspace, center,
            platform::loopbackDayPort, &link };
    }
};

// The desktop's own notification settings page, where it has one.
std::optional<Companion::Environment::SettingsPage> notificationSettings()
{
    const auto page
        = platform::XdgWorkspace::installedNotificationSettings(platform::Session::current().desktop);
    if (!page) {
        return std::nullopt;
    }
    return Companion::Environment::SettingsPage { page->name,
        [page = *page] { platform::XdgWorkspace::openSettings(page); } };
}

// What the user sees of the application: the one clipboard, the one share window (made on the first Share,
// then reused), the popover and the tray icon that opens it.
struct Face {
    Face(Feed& feed, Updates& updates, Desktop& desktop, std::function<void()> trayMissing,
        std::function<void()> trayPlaced)
        : companion(feed, updates.state,
            { desktop.defaults, desktop.workspace, desktop.center, [] { QApplication::quit(); },
                [] {
                    if (QWidget* key = QApplication::activeWindow()) {
                        key->close();
                    }
                },
                [](const Activity& day, Stage stage, const std::optional<base::Url>& link) {
                    ShareWindow::shared().show(day, stage, link);
                },
                notificationSettings() })
        , tray([this] { return companion.body(); },
              trayOptions(std::move(trayMissing), std::move(trayPlaced), desktop.system))
    {
        platform::Pasteboard::setGeneral(&clipboard);
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        ShareWindow::shared().configure(
            { ShareExport { ui::renderPng, QDir::tempPath().toStdString(),
                  pictures.isEmpty() ? std::nullopt : std::optional(pictures.toStdString()) },
                &desktop.workspace,
                [&workspace = desktop.workspace](const std::string& file) { workspace.reveal(file); } },
            [this](std::shared_ptr<ShareView> view) {
                shareWindow.present([view] { return view->body(); }, *view, view);
            });
        for (async::Observable* model : companion.observed()) {
            tray.content().observe(*model);
        }
        tray.content().observe(companion.changed());
        tray.install();
    }

    static ui::TrayStatusItem::Options trayOptions(
        std::function<void()> trayMissing, std::function<void()> trayPlaced, platform::SystemState& system)
    {
        // X's tray protocol needs the X connection, which a user's own QT_QPA_PLATFORM may not give.
        using Tray = platform::Session::TrayProtocol;
        const bool xembed = platform::Session::current().trayProtocol() == Tray::xembed;
        // The popover closes at the clicks elsewhere that close the mascot's bubble.
        return { .gaveUp = std::move(trayMissing),
            .placed = std::move(trayPlaced),
            .xembed = xembed && QGuiApplication::platformName() == QStringLiteral("xcb"),
            .managedPopover = platform::Session::current().keyboardOnlyToManagedWindows(),
            .clicksElsewhere =
                [&system](std::function<void()> handler) {
                    return system.monitorMouseDowns(true, std::move(handler));
                },
            // The moon follows the bar's colours, light on a dark bar and dark on a light one.
            .barIsDark =
                [] {
                    return platform::TrayBarColors::barIsDark(
                        platform::Session::current().desktop, platform::TrayBarColors::configHome());
                },
            .themeFolders = platform::TrayBarColors::watched(
                platform::Session::current().desktop, platform::TrayBarColors::configHome()) };
    }

    platform::QtPasteboard clipboard;
    ui::SingleWindow shareWindow { "Share your day", 820, 620 };
    Companion companion;
    ui::TrayStatusItem tray;
};

// The folder of the application's resources, found from its own executable, never from where it was
// built: <prefix>/share/nocturo beside an installed copy, else the resources folder of the build it runs
// from.
std::string resourceFolder()
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(here.filePath(QStringLiteral(NOCTURO_INSTALLED_RESOURCES)));
    if (QFileInfo(installed).isDir()) {
        return installed.toStdString();
    }
    return QDir::cleanPath(here.filePath(QStringLiteral(NOCTURO_BUILD_RESOURCES))).toStdString();
}

// The application writes no log: whatever Qt would say goes nowhere.
void silence(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

int main()
{
    // A logout, Ctrl+C or a closed terminal ends the loop, so everything below is torn down in order:
    // the defaults written, the listeners closed, and the exit status 0. Caught from the start: one
    // that comes while the application is still being made is heard once the loop runs.
    platform::QuitSignals quitSignals([](int) { QApplication::exit(0); });
    qInstallMessageHandler(silence);
    int argc = 1;
    char name[] = "nocturo";
    char* argv[] = { name, nullptr };
    // The platform plugin follows the session, never whichever plugins happen to be installed; a
    // QT_QPA_PLATFORM set by the user is their own deliberate choice and stays.
    if (const auto plugin = platform::Session::current().platformPlugin();
        plugin && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*plugin));
    }
    QApplication application(argc, argv);
    platform::X11MovieLoop::setServerPlays(!platform::Session::current().waylandServer);
    QApplication::setApplicationName("Nocturo");
    QApplication::setQuitOnLastWindowClosed(false);
    ui::Resources::setDirectory(resourceFolder());
    // Qt spreads large antialiased fills (a card's outline, a shadow), smooth scaling and big image
    // conversions over its global pool, whose threads would then idle for 30 s after every drawing:
    // here they end a second after their last piece of work.
    QThreadPool::globalInstance()->setExpiryTimeout(1000);
    quitSignals.listen();

    Desktop desktop;
    platform::forwardApplicationEvents(application, desktop.center);

    // Hint cards go near the tray icon, once there is one.
    ui::TrayStatusItem* trayIcon = nullptr;
    ui::QtPanels panels([&trayIcon] { return trayIcon ? trayIcon->iconGeometry() : QRect(); });
    // The delegate's feed makes the account (restoring the saved sign-in), the other models, and starts
    // polling at once; the launch sequence follows on the loop's first turns.
    // The mascot's Share opens the same share window as the popover's.
    DesktopPip::Desktop mascotDesktop { desktop.screens, desktop.system, desktop.screenPanels,
        [](const Activity& day, Stage stage, const std::optional<base::Url>& link) {
            ShareWindow::shared().show(day, stage, link);
        },
        &desktop.movies };
    AppDelegate delegate({ .feed = desktop.services(),
        .panels = panels,
        .copies = desktop.copies,
        .broadcast = desktop.copies,
        .terminate = [] { QApplication::quit(); },
        .desktop = &mascotDesktop,
        .openPopoverWithoutTray =
            [&trayIcon] {
                // A second launch is the keyboard's way in where the tray gives none (an icon docked by the X
                // tray protocol takes only clicks, and no tray has no icon at all); a StatusNotifierItem
                // host lets the keyboard reach the moon, and the "already running" note says where it is.
                if (!trayIcon || trayIcon->reachableByKeyboard()) {
                    return false;
                }
                trayIcon->openPopover(true);
                return true;
            },
        .welcomeWaitsForTray = true });
    Feed& feed = delegate.feed;
    // Sign-in pages open through the same workspace as every other page.
    feed.account().browserSessions = platform::XdgBrowserSession::factory(
        { [&workspace = desktop.workspace](const std::string& url) { return workspace.open(url); }, {} });

    Updates& updates = delegate.updates;
    // The polling task sends the first poll on the loop's first turn; the face of the application (tray
    // icon, popover, share window) and the launch sequence come on the next, so nothing they load delays it.
    std::unique_ptr<Face> face;
    desktop.executor.post([&] {
        face = std::make_unique<Face>(
            feed, updates, desktop, [&delegate] { delegate.trayMissing(); },
            [&delegate, &trayIcon] { delegate.trayPlaced(!trayIcon || trayIcon->reachableByKeyboard()); });
        trayIcon = &face->tray;
        async::spawn(delegate.applicationDidFinishLaunching());
    });
    // Start-up leaves freed heap behind (plugins, fonts, the first layout): it goes back to the system
    // once the launch has settled, as the process then idles for hours.
    desktop.executor.schedule(
        async::Clock::uptime, desktop.executor.now(async::Clock::uptime) + 2, [] { malloc_trim(0); });

    return QApplication::exec();
}
