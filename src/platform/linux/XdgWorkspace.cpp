/*
 * Opens addresses and settings pages by starting detached programs, and shows files through the
 * file manager's D-Bus service. open() passes on only URLs that acceptable() lets through, each as
 * the single argument to program_. reveal() falls back to opening the containing folder with
 * open() when the bus is down or the service call fails.
 */
#include "platform/linux/XdgWorkspace.h"

#include "platform/linux/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace nocturo::platform {
namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

XdgWorkspace::XdgWorkspace(std::string program)
    : program_(std::move(program))
{
}

bool XdgWorkspace::acceptable(const std::string& url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == url.size() || !isAsciiLetter(url[0])) {
        return false;
    }
    const bool schemeOk
        = std::all_of(url.begin() + 1, url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
              return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
          });
    const bool noControls = std::none_of(url.begin(), url.end(), [](char c) {
        // Bytes 0x80 and up pass, so UTF-8 text is allowed. Only C0 controls and DEL are refused,
        // anywhere in the string.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    return schemeOk && noControls;
}

bool XdgWorkspace::open(const std::string& url)
{
    if (!acceptable(url)) {
        return false;
    }
    // Detached: the opener outlives nothing of ours and leaves no child to reap.
    return QProcess::startDetached(
        QString::fromStdString(program_), QStringList { QString::fromStdString(url) });
}

std::optional<XdgWorkspace::SettingsPage> XdgWorkspace::notificationSettings(Session::Desktop desktop)
{
    switch (desktop) {
    case Session::Desktop::gnome:
        return SettingsPage { "Settings", { "gnome-control-center", "notifications" } };
    case Session::Desktop::kde:
        return SettingsPage { "Settings", { "systemsettings", "kcm_notifications" } };
    case Session::Desktop::other:
        break;
    }
    return std::nullopt;
}

std::optional<XdgWorkspace::SettingsPage> XdgWorkspace::installedNotificationSettings(
    Session::Desktop desktop)
{
    auto page = notificationSettings(desktop);
    // Only the command's first word is looked up on PATH; its arguments are not checked.
    if (page && QStandardPaths::findExecutable(QString::fromStdString(page->command.front())).isEmpty()) {
        return std::nullopt;
    }
    return page;
}

bool XdgWorkspace::openSettings(const SettingsPage& page)
{
    QStringList arguments;
    // The first element is the program and the rest are its arguments.
    for (std::size_t i = 1; i < page.command.size(); ++i) {
        arguments << QString::fromStdString(page.command[i]);
    }
    return QProcess::startDetached(QString::fromStdString(page.command.front()), arguments);
}

void XdgWorkspace::reveal(const std::string& file)
{
    const QString path = QString::fromStdString(file);
    // The folder is the file's parent, made absolute and encoded as a file URL, so it passes
    // acceptable().
    const QString folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString(QUrl::FullyEncoded);
    auto openFolder = [this, folder] { open(folder.toStdString()); };
    auto bus = sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    auto call = QDBusMessage::createMethodCall(
        fileManagerService, "/org/freedesktop/FileManager1", fileManagerService, "ShowItems");
    // ShowItems takes a list of URIs and a startup id, which is sent empty here.
    call << QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) } << QString();
    // Asynchronous: a file manager that is slow to start never holds up the application.
    constexpr int answerMs = 5000;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerMs));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher* done) {
            // An error answer, including no answer within answerMs, opens the folder instead; a
            // success does nothing more.
            if (done->isError()) {
                openFolder();
            }
            // The watcher has no other owner, so it removes itself once the answer is handled.
            done->deleteLater();
        });
}

} // namespace nocturo::platform
