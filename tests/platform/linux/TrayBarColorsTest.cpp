/*
 * Checks TrayBarColors::barIsDark, which decides from the desktop kind and the files in a
 * configuration folder whether the tray's bar is dark. Each row writes its files into a fresh
 * scratch folder and asks once. Rows without files show each desktop's default: GNOME dark, KDE
 * and others light. The other rows show which setting flips that default.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/linux/TrayBarColors.h"
#include "support/ScratchFolder.h"

namespace nocturo::platform {
namespace {

// Which bar the desktop's theme settings describe: one row per desktop and settings.
TEST(TrayBarColors, TheBarsColoursComeFromTheDesktopsThemeSettings)
{
    // files holds pairs of a path relative to the configuration folder and the text written there.
    struct Case {
        Session::Desktop desktop;
        std::vector<std::pair<std::string, std::string>> files; // path under the folder, contents
        bool dark;
        const char* what;
    };
    const Case cases[] = {
        { Session::Desktop::gnome, {}, true, "GNOME Shell's top bar" },
        { Session::Desktop::kde, {}, false, "Plasma's default panel" },
        { Session::Desktop::kde, { { "plasmarc", "[Theme]\nname=breeze-dark\n" } }, true,
            "Breeze Dark style" },
        { Session::Desktop::kde, { { "plasmarc", "[Theme]\nname=breeze-light\n" } }, false,
            "Breeze Light style" },
        { Session::Desktop::kde, { { "kdeglobals", "[Colors:Window]\nBackgroundNormal=32,35,38\n" } }, true,
            "a dark colour scheme's window colour" },
        { Session::Desktop::kde, { { "kdeglobals", "[Colors:Window]\nBackgroundNormal=239,240,241\n" } },
            false, "a light colour scheme's window colour" },
        { Session::Desktop::kde, { { "kdeglobals", "[General]\nColorScheme=BreezeDark\n" } }, true,
            "a dark colour scheme by name" },
        { Session::Desktop::other, {}, false, "an X tray with no theme settings" },
        { Session::Desktop::other,
            { { "gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita-dark\n" } }, true,
            "a dark GTK theme" },
        { Session::Desktop::other,
            { { "gtk-3.0/settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=1\n" } }, true,
            "GTK's dark preference" },
    };
    for (const Case& c : cases) {
        // A new folder per row keeps one row's files from leaking into the next.
        test::ScratchFolder config("tray-bar");
        for (const auto& [path, contents] : c.files) {
            // Nested paths such as gtk-3.0/settings.ini need their folder made first, since
            // ofstream does not create directories.
            std::filesystem::create_directories(
                std::filesystem::path(config.path() + "/" + path).parent_path());
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before barIsDark reads it.
            std::ofstream(config.path() + "/" + path) << contents;
        }
        EXPECT_EQ(TrayBarColors::barIsDark(c.desktop, config.path()), c.dark) << c.what;
    }
}

} // namespace
} // namespace nocturo::platform
