#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QWidget>

namespace nocturo::ui {

// A tray icon docked by the X system-tray protocol (XEmbed), on X or Xwayland. Serves tray hosts that
// pass every click on to such icons while they activate a StatusNotifierItem only on a double click
// (GNOME's tray extension). Qt's own icon speaks this protocol only where no StatusNotifierItem
// watcher runs.
class XEmbedTrayIcon final : public QWidget, private QAbstractNativeEventFilter {
public:
    XEmbedTrayIcon(QIcon icon, const QString& name, std::function<void()> clicked);
    void setIcon(QIcon icon);
    ~XEmbedTrayIcon() override;

    // Whether a tray host holds the screen's tray; needs the xcb platform.
    static bool trayAvailable();
    // Whether the bar of the tray host holding `selection` is dark, as the tray tells it: the icon
    // colour the host asks for (light on a dark bar), else what the tray's window shows around the
    // icon's window `icon`; nothing where it tells neither (no host and no icon taken in, or a tray
    // out of sight).
    static std::optional<bool> trayBarIsDark(WId icon, const char* selection = "_NET_SYSTEM_TRAY_S0");
    // Asks the tray host to take the icon in and shows it there; false without a tray host.
    bool dock();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A tray host that goes (GNOME's, while the screen is locked) takes the icon's window with it or
    // hands it back to the root window: the icon hides until a host announces itself, then goes back
    // in with a new window.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    // Hides the icon and lets its X window go, unless `window` is no longer the icon's.
    void withdraw(WId window);

    QIcon icon_;
    std::function<void()> clicked_;
    std::uint32_t manager_ = 0; // the atoms of a tray host's announcement and of its selection
    std::uint32_t selection_ = 0;
};

} // namespace nocturo::ui
