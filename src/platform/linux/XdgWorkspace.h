#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/linux/Session.h"

namespace nocturo::platform {

// Opens addresses with xdg-open, started detached with an argument vector (never through a shell),
// and shows files in the desktop's file manager.
class XdgWorkspace final : public Workspace {
public:
    explicit XdgWorkspace(std::string program = "xdg-open");

    bool open(const std::string& url) override;

    // Shows the file selected in its folder through the session's file manager service
    // (org.freedesktop.FileManager1); when none answers within a few seconds, opens the folder.
    void reveal(const std::string& file);
    // A desktop's page of notification settings: its name for its settings and the program (with
    // arguments) that opens the page.
    struct SettingsPage {
        std::string name;
        std::vector<std::string> command;
    };
    // The desktop's page: GNOME's and KDE Plasma's; none for any other desktop.
    static std::optional<SettingsPage> notificationSettings(Session::Desktop desktop);
    // The same, when the page's program is installed.
    static std::optional<SettingsPage> installedNotificationSettings(Session::Desktop desktop);
    // Starts the page's program detached; false when it could not be started.
    static bool openSettings(const SettingsPage& page);

    // The file manager service's name, for tests that stand in for it.
    static constexpr const char* fileManagerService = "org.freedesktop.FileManager1";

    // An absolute URL: a scheme ("letter, then letters, digits, '+', '-', '.'"), ":" and something
    // after it, with no control characters. Anything else could read as an option to the opener.
    static bool acceptable(const std::string& url);

private:
    std::string program_;
};

} // namespace nocturo::platform
