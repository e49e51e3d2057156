#include "platform/linux/TrayBarColors.h"

#include <cstdlib>

#include <QColor>
#include <QSettings>
#include <QStringList>

namespace nocturo::platform {

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// A colour written as "r,g,b" (0-255 each) in a KDE settings file; invalid when absent or malformed.
QColor kdeColour(const QSettings& file, const char* key)
{
    const QStringList parts = file.value(key).toStringList();
    if (parts.size() < 3) {
        return {};
    }
    bool ok[3] = {};
    const QColor colour(parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]));
    return ok[0] && ok[1] && ok[2] ? colour : QColor();
}

// Plasma's panel follows its Plasma style: a dark one by name, else (Breeze, the default) the colour
// scheme's window colour, light when nothing is set.
bool plasmaPanelIsDark(const std::string& configHome)
{
    const QSettings plasma(text(configHome + "/plasmarc"), QSettings::IniFormat);
    const QString style = plasma.value("Theme/name").toString();
    if (style.contains(QStringLiteral("dark"), Qt::CaseInsensitive)) {
        return true;
    }
    if (style.contains(QStringLiteral("light"), Qt::CaseInsensitive)) {
        return false;
    }
    const QSettings globals(text(configHome + "/kdeglobals"), QSettings::IniFormat);
    if (const QColor window = kdeColour(globals, "Colors:Window/BackgroundNormal"); window.isValid()) {
        return window.lightnessF() < 0.5;
    }
    // QSettings reads the keys of a "[General]" section as keys of no section.
    return globals.value("ColorScheme").toString().contains(QStringLiteral("dark"), Qt::CaseInsensitive);
}

// Elsewhere the GTK settings name the scheme the desktop's panels are drawn in.
bool gtkPrefersDark(const std::string& configHome)
{
    for (const char* file : { "/gtk-3.0/settings.ini", "/gtk-4.0/settings.ini" }) {
        const QSettings gtk(text(configHome + file), QSettings::IniFormat);
        if (gtk.value("Settings/gtk-application-prefer-dark-theme").toString() == QStringLiteral("1")
            || gtk.value("Settings/gtk-theme-name")
                   .toString()
                   .contains(QStringLiteral("dark"), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool TrayBarColors::barIsDark(Session::Desktop desktop, const std::string& configHome)
{
    switch (desktop) {
    case Session::Desktop::gnome:
        return true; // GNOME Shell's top bar is black in every theme it ships
    case Session::Desktop::kde:
        return plasmaPanelIsDark(configHome);
    case Session::Desktop::other:
        break;
    }
    return gtkPrefersDark(configHome);
}

std::vector<std::string> TrayBarColors::watched(Session::Desktop desktop, const std::string& configHome)
{
    switch (desktop) {
    case Session::Desktop::gnome:
        return {};
    case Session::Desktop::kde:
        return { configHome };
    case Session::Desktop::other:
        break;
    }
    return { configHome + "/gtk-3.0", configHome + "/gtk-4.0" };
}

std::string TrayBarColors::configHome()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

} // namespace nocturo::platform
