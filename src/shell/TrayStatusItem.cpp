#include "shell/TrayStatusItem.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/linux/x11/X11.h"
#include "platform/linux/x11/XEmbedTrayIcon.h"
#include "shell/TrayBar.h"
#include "ui/Palette.h"
#include "ui/Resources.h"
#include "ui/qt/Accessibility.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/QtStyle.h"
#include "ui/qt/SymbolPainter.h"

namespace nocturo::ui {

namespace {

bool focusOnNoWindow()
{
    xcb_connection_t* connection = platform::x11Connection();
    return connection && platform::x11FocusOnNoWindow(connection);
}

} // namespace

// The popover: a frameless window above the others that takes the focus when it opens, as a menu-bar
// extra's window does. It grabs nothing, so the click that closes it reaches the window beneath. The
// window manager leaves it where it is put, under the icon, and hands the focus on at a click elsewhere.
class PopoverWindow : public QWidget {
public:
    struct Handlers {
        std::function<void()> left; // the focus went to a window that is not the popover's own
        std::function<void()> hidden; // gone off screen, however
    };

    PopoverWindow(std::function<View()> body, Handlers handlers, bool managed)
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
                | (managed ? Qt::WindowFlags() : Qt::X11BypassWindowManagerHint))
        , view_(new HostingView(std::move(body), this))
        , handlers_(std::move(handlers))
        , managed_(managed)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(band_);
        layout->addWidget(view_);
        // A card with rounded corners, a hairline edge and a shadow, as the hint cards are: the corners
        // and the shadow let the desktop show through.
        setAttribute(Qt::WA_TranslucentBackground);
        if (managed_) {
            create();
            windowHandle()->installEventFilter(this);
        }
    }

    HostingView& view() { return *view_; }

    // The band around the card that its shadow falls on; the window keeps its size.
    void setShadowBand(QMargins band)
    {
        if (band == band_) {
            return;
        }
        band_ = band;
        layout()->setContentsMargins(band_);
        layout()->activate();
        reshape();
        update();
    }

    // Takes the keyboard focus: on X directly where the window manager does not manage the popover,
    // else by asking the window manager once the popover is on screen.
    void takeFocus()
    {
        if (!managed_) {
            activateWindow();
            return;
        }
        if (windowHandle() && windowHandle()->isExposed()) {
            askFocus();
        } else {
            focusWhenShown_ = true;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == windowHandle() && event->type() == QEvent::Expose && focusWhenShown_ && isVisible()) {
            focusWhenShown_ = false;
            askFocus();
        }
        return QWidget::eventFilter(watched, event);
    }

    bool event(QEvent* event) override
    {
        // Activated, the window has the keyboard on its first control (openPopover put it there), so a
        // reader starts there rather than at the bare window.
        if (event->type() == QEvent::WindowActivate) {
            activeThisShowing_ = true;
        }
        // Only a focus this showing had can leave it: news of the last one's (the desktop tells of it
        // late when the popover closes and opens again at once) must not close the new one. Nor can a
        // focus that went to no window: put on screen past the window manager, the popover has it only
        // until a compositor that keeps the keyboard for a native window takes it back (sway), which is
        // no turn to another window; the user's turn is heard from the compositor.
        if (event->type() == QEvent::WindowDeactivate && activeThisShowing_) {
            // Decided on the next turn, when the window that took the focus is known: a menu of the
            // popover's own keeps it open.
            QMetaObject::invokeMethod(
                this,
                [this, showing = showings_] {
                    if (showing == showings_ && isVisible() && !isActiveWindow()
                        && !QApplication::activePopupWidget() && (managed_ || !focusOnNoWindow())
                        && handlers_.left) {
                        handlers_.left();
                    }
                },
                Qt::QueuedConnection);
        }
        return QWidget::event(event);
    }

    // However the popover goes (the icon, Escape, a click outside, closePopover), its content ends its
    // life: disappear actions run and tasks stop, so nothing it revealed is there at the next open.
    // On the next turn, as the hiding may come from an action of the content itself.
    void hideEvent(QHideEvent* event) override
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isVisible()) {
                    view_->unmount();
                }
            },
            Qt::QueuedConnection);
        if (handlers_.hidden) {
            handlers_.hidden();
        }
        QWidget::hideEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(0, 0, shadow_);
        const QRect card = view_->geometry();
        p.fillPath(path(card, 0), toQColor(Palette::paper));
        p.setPen(QPen(toQColor(Palette::hairline), 1));
        p.drawPath(path(card, 0.5));
    }

    // The content is drawn inside the card's edge only; the shadow takes no clicks.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        reshape();
    }

    void showEvent(QShowEvent* event) override
    {
        ++showings_;
        activeThisShowing_ = false;
        describe();
        QWidget::showEvent(event);
        // Qt gives the whole window input again as it shows it.
        QMetaObject::invokeMethod(
            this, [this] { takeClicksOn(); }, Qt::QueuedConnection);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    static QPainterPath path(QRect rect, double inset)
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 12, 12);
        return path;
    }

    // The hint cards' shadow: black at 18 %, blurred over some 24 px, 4 px down.
    static QImage castShadow(QSize size, QRect card)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(path(card.translated(0, 4), 0), QColor(0, 0, 0, 46));
        }
        // Three box blurs make a near-Gaussian one.
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(image, 8, true);
            boxBlur(image, 8, false);
        }
        return image;
    }

    // Averages each pixel with the `radius` pixels on either side, along rows or columns.
    static void boxBlur(QImage& image, int radius, bool rows)
    {
        const int lines = rows ? image.height() : image.width();
        const int length = rows ? image.width() : image.height();
        std::vector<QRgb> line(static_cast<std::size_t>(length));
        const auto at = [&](int i, int j) -> QRgb& {
            return rows ? reinterpret_cast<QRgb*>(image.scanLine(i))[j]
                        : reinterpret_cast<QRgb*>(image.scanLine(j))[i];
        };
        const int span = 2 * radius + 1;
        for (int i = 0; i < lines; ++i) {
            for (int j = 0; j < length; ++j) {
                line[std::size_t(j)] = at(i, j);
            }
            int sum[4] = {};
            const auto add = [&](int j, int sign) {
                if (j < 0 || j >= length) {
                    return;
                }
                const QRgb c = line[std::size_t(j)];
                sum[0] += sign * qAlpha(c);
                sum[1] += sign * qRed(c);
                sum[2] += sign * qGreen(c);
                sum[3] += sign * qBlue(c);
            };
            for (int j = -radius; j < radius; ++j) {
                add(j, 1);
            }
            for (int j = 0; j < length; ++j) {
                add(j + radius, 1);
                at(i, j) = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
                add(j - radius, -1);
            }
        }
    }

    void reshape()
    {
        const QRect card = rect() - band_;
        view_->setMask(QRegion(path(QRect(QPoint(), card.size()), 1).toFillPolygon().toPolygon()));
        shadow_ = castShadow(size(), card);
        takeClicksOn();
    }

    // Before each showing (Qt may have made the X window anew): the window's role names it apart from
    // the application's other windows, for those who look for it on the desktop. A managed one is kept
    // out of task bars and pagers, as a menu is (Qt keeps these states when it sets its own).
    void describe()
    {
        xcb_connection_t* connection = platform::x11Connection();
        if (!connection) {
            return;
        }
        const auto id = static_cast<xcb_window_t>(winId());
        const auto atom = [connection](const char* name) { return platform::x11Atom(connection, name); };
        const char role[] = "popover";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("WM_WINDOW_ROLE"), XCB_ATOM_STRING, 8,
            sizeof role - 1, role);
        if (managed_) {
            const xcb_atom_t states[]
                = { atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER") };
            xcb_change_property(
                connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
        }
        xcb_flush(connection);
    }

    // Clicks on the shadow go to the windows beneath (X's input shape; elsewhere the whole window
    // takes them).
    void takeClicksOn()
    {
        xcb_connection_t* connection = platform::x11Connection();
        if (!connection) {
            return;
        }
        platform::x11InputRegion(connection, static_cast<xcb_window_t>(winId()), rect() - band_);
        xcb_flush(connection);
    }

    // Asks as a pager does, for the user's own click on the icon (or a second launch) that opened the
    // popover: a window manager with focus-stealing rules (GNOME's) refuses an application that asks
    // with the time of an event other than the click, which the desktop's bar never sent it, and would
    // only tell the user the popover wants attention. Qt's own request is of that kind.
    void askFocus()
    {
        if (xcb_connection_t* connection = platform::x11Connection()) {
            constexpr std::uint32_t fromPager = 2;
            platform::askWindowManager(connection, static_cast<xcb_window_t>(winId()), "_NET_ACTIVE_WINDOW",
                { fromPager, XCB_CURRENT_TIME, 0 });
        } else {
            activateWindow();
        }
    }

    QImage shadow_;
    QMargins band_ = TrayStatusItem::shadowMargins;
    HostingView* view_;
    Handlers handlers_;
    bool managed_ = false;
    bool focusWhenShown_ = false; // asks for the focus at the next exposure
    int showings_ = 0;
    bool activeThisShowing_ = false;
};

TrayStatusItem::TrayStatusItem(std::function<View()> body, Options options)
    : options_(std::move(options))
    , popover_(std::make_unique<PopoverWindow>(std::move(body),
          PopoverWindow::Handlers { [this] { closedElsewhere(); }, [this] { clicks_.reset(); } },
          options_.managedPopover))
{
    Accessibility::markWindow(popover_.get(), toQString(options_.title));
    if (options_.xembed) {
        docked_
            = std::make_unique<XEmbedTrayIcon>(moonIcon(), toQString(options_.title), [this] { toggle(); });
    } else {
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setIcon(moonIcon());
        tray_->setToolTip(toQString(options_.title));
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    toggle();
                }
            });
    }
    followBar();
    if (options_.barIsDark && !options_.themeFolders.empty()) {
        themes_ = std::make_unique<QFileSystemWatcher>();
        for (const std::string& folder : options_.themeFolders) {
            themes_->addPath(toQString(folder));
        }
        // Settings are written by replacing their file: the folder tells of it.
        QObject::connect(
            themes_.get(), &QFileSystemWatcher::directoryChanged, themes_.get(), [this] { followBar(); });
    }
    closing_.setSingleShot(true);
    closing_.setInterval(closeDelayMs);
    QObject::connect(&closing_, &QTimer::timeout, popover_.get(), [this] { closePopover(); });
    // The tray embeds the icon a moment after it is shown; one that places it off its own bar (GNOME's,
    // a StatusNotifierItem host) never tells where, and two seconds is then where it is.
    placing_.setInterval(100);
    QObject::connect(&placing_, &QTimer::timeout, popover_.get(), [this] {
        if (iconGeometry().isEmpty() && ++placingTries_ < 20) {
            return;
        }
        placing_.stop();
        // The tray has the icon now, and can tell its colours.
        followBar();
        if (options_.placed) {
            options_.placed();
        }
    });
    retry_.setSingleShot(true);
    retry_.setInterval(options_.retryIntervalMs);
    QObject::connect(&retry_, &QTimer::timeout, popover_.get(), [this] { tryInstall(); });
}

TrayStatusItem::~TrayStatusItem()
{
    retry_.stop();
    placing_.stop();
    popover_->close();
}

void TrayStatusItem::install()
{
    attempts_ = 0;
    tryInstall();
}

void TrayStatusItem::tryInstall()
{
    ++attempts_;
    if (docked_ ? docked_->dock() : QSystemTrayIcon::isSystemTrayAvailable()) {
        if (tray_) {
            tray_->show();
        }
        placingTries_ = 0;
        placing_.start();
        return;
    }
    if (attempts_ < options_.installAttempts) {
        retry_.start();
    } else if (options_.gaveUp) {
        options_.gaveUp();
    }
}

bool TrayStatusItem::isInstalled() const
{
    return docked_ ? docked_->isVisible() : tray_->isVisible();
}

void TrayStatusItem::toggle()
{
    // A click on the icon is also a click outside the popover: it closes the popover, however the
    // desktop tells of the two.
    if (isPopoverOpen() || closing_.isActive()) {
        closing_.stop();
        closePopover();
    } else {
        openPopover();
    }
}

void TrayStatusItem::closedElsewhere()
{
    if (isPopoverOpen() && !closing_.isActive()) {
        closing_.start();
    }
}

void TrayStatusItem::followBar()
{
    // A tray host of the X tray protocol tells its own colours; the desktop's settings otherwise.
    std::optional<bool> told;
    if (docked_ && docked_->testAttribute(Qt::WA_WState_Created)) {
        told = XEmbedTrayIcon::trayBarIsDark(docked_->winId());
    } else if (QWidget* icon = qtXEmbedIcon()) {
        told = XEmbedTrayIcon::trayBarIsDark(icon->winId());
    }
    const bool dark = told ? *told : options_.barIsDark ? options_.barIsDark() : true;
    if (dark == darkBar_) {
        return; // made for a dark bar, and redrawn only on a change
    }
    darkBar_ = dark;
    if (tray_) {
        tray_->setIcon(moonIcon(dark));
    } else if (docked_) {
        docked_->setIcon(moonIcon(dark));
    }
}

bool TrayStatusItem::reachableByKeyboard() const
{
    return !docked_ && isInstalled() && !qtXEmbedIcon();
}

QWidget* TrayStatusItem::qtXEmbedIcon()
{
    // Qt's own icon where no StatusNotifierItem host runs.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys")) {
            return widget;
        }
    }
    return nullptr;
}

void TrayStatusItem::openPopover(bool fromKeyboard)
{
    HostingView& view = popover_->view();
    view.renderNow();
    view.focusFirstControl(fromKeyboard);
    popover_->adjustSize();
    // Both bands have the same height: the card's size does not depend on which is which.
    const QSize card = popover_->size().shrunkBy(shadowMargins);
    const QRect icon = iconGeometry();
    QScreen* screen = screenOf(icon);
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QPoint at = anchor(icon, card, area, screen ? screen->geometry() : QRect());
    // In the screen's lower half it stands above a bar at the bottom.
    const QMargins band
        = at.y() + card.height() / 2 > area.center().y() ? shadowMarginsAboveBar : shadowMargins;
    popover_->setShadowBand(band);
    popover_->move(at - QPoint(band.left(), band.top()));
    popover_->show();
    popover_->raise();
    popover_->takeFocus();
    if (options_.clicksElsewhere && !clicks_) {
        clicks_ = options_.clicksElsewhere([this] { closedElsewhere(); });
    }
}

void TrayStatusItem::closePopover()
{
    popover_->close();
}

bool TrayStatusItem::isPopoverOpen() const
{
    return popover_->isVisible();
}

QRect TrayStatusItem::iconGeometry() const
{
    // A host that takes X tray icons into its own bar (GNOME's) draws them from windows kept out of
    // sight: their X position is not where the icon shows.
    if (docked_) {
        return {};
    }
    const QRect icon = tray_->geometry();
    // Until the tray host embeds it, the icon's window sits unplaced at the desktop's origin.
    if (icon.topLeft() == QPoint(0, 0)) {
        return {};
    }
    return icon;
}

HostingView& TrayStatusItem::content()
{
    return popover_->view();
}

QWidget& TrayStatusItem::popover()
{
    return *popover_;
}

QPoint TrayStatusItem::anchor(QRect icon, QSize popover, QRect screen, QRect whole)
{
    // Clear of the bar and of the screen's edges, as the hint cards stand.
    constexpr int gap = 6;
    constexpr int side = 16;
    if (icon.isEmpty()) {
        return byTheTrayBar(popover, screen, whole);
    }
    int x = icon.x() + icon.width() / 2 - popover.width() / 2;
    x = std::clamp(
        x, screen.left() + side, std::max(screen.left() + side, screen.right() + 1 - side - popover.width()));
    // Still under the icon, for one near a screen's edge.
    constexpr int underIcon = 12;
    x = std::min(std::max(x, icon.center().x() + underIcon - popover.width()), icon.center().x() - underIcon);
    const bool trayAtBottom = icon.y() + icon.height() / 2 > screen.y() + screen.height() / 2;
    const int y = trayAtBottom ? icon.top() - gap - popover.height() : icon.bottom() + 1 + gap;
    return { x, std::max(screen.top(), y) };
}

QIcon TrayStatusItem::moonIcon(bool darkBar)
{
    QIcon icon;
    const auto path = Resources::path("tray-moon", "svg");
    QSvgRenderer svg(path ? toQString(*path) : QString());
    for (int side : { 16, 22, 24, 32, 44, 64 }) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        if (svg.isValid()) {
            svg.render(&p, QRectF(0, 0, side, side));
        } else {
            SymbolPainter::paint(
                p, "moon.stars.fill", QRectF(0, 0, side, side), toQColor(Palette::ink), 0.08);
        }
        if (!darkBar) {
            // The same drawing in the popover's deep blue: a template tinted for a light bar.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(pixmap.rect(), toQColor(Palette::paper));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace nocturo::ui
