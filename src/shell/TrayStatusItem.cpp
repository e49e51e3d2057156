#include "shell/TrayStatusItem.h"

#include <algorithm>
#include <utility>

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
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        // A card with rounded corners and a hairline edge, as the hint cards are: the corners let the
        // desktop show through.
        setAttribute(Qt::WA_TranslucentBackground);
        if (managed_) {
            create();
            windowHandle()->installEventFilter(this);
        }
    }

    HostingView& view() { return *view_; }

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
        if (event->type() == QEvent::WindowDeactivate) {
            // Decided on the next turn, when the window that took the focus is known: a menu of the
            // popover's own keeps it open.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (isVisible() && !isActiveWindow() && !QApplication::activePopupWidget()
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
        p.fillPath(card(rect(), 0), toQColor(Palette::paper));
        p.setPen(QPen(toQColor(Palette::hairline), 1));
        p.drawPath(card(rect(), 0.5));
    }

    // The content is drawn inside the card's edge only.
    void resizeEvent(QResizeEvent* event) override
    {
        view_->setMask(QRegion(card(view_->rect(), 1).toFillPolygon().toPolygon()));
        QWidget::resizeEvent(event);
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
    static QPainterPath card(QRect rect, double inset)
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 12, 12);
        return path;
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

    HostingView* view_;
    Handlers handlers_;
    bool managed_ = false;
    bool focusWhenShown_ = false; // asks for the focus at the next exposure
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
    closing_.setInterval(300);
    QObject::connect(&closing_, &QTimer::timeout, popover_.get(), [this] { closePopover(); });
    // The tray embeds the icon a moment after it is shown; one that places it off its own bar (GNOME's,
    // a StatusNotifierItem host) never tells where, and two seconds is then where it is.
    placing_.setInterval(100);
    QObject::connect(&placing_, &QTimer::timeout, popover_.get(), [this] {
        if (iconGeometry().isEmpty() && ++placingTries_ < 20) {
            return;
        }
        placing_.stop();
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
    // Closed a moment later, so a click on the icon, which may also be told as one elsewhere, closes
    // it once rather than closing and opening it again.
    if (isPopoverOpen() && !closing_.isActive()) {
        closing_.start();
    }
}

void TrayStatusItem::followBar()
{
    const bool dark = options_.barIsDark ? options_.barIsDark() : true;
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
    if (docked_ || !isInstalled()) {
        return false;
    }
    const auto widgets = QApplication::topLevelWidgets();
    return std::none_of(
        widgets.begin(), widgets.end(), [](const QWidget* w) { return w->inherits("QSystemTrayIconSys"); });
}

void TrayStatusItem::openPopover(bool fromKeyboard)
{
    HostingView& view = popover_->view();
    view.renderNow();
    view.focusFirstControl(fromKeyboard);
    popover_->adjustSize();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect icon = iconGeometry();
    if (!icon.isEmpty()) {
        if (QScreen* at = QGuiApplication::screenAt(icon.center())) {
            screen = at;
        }
    }
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    popover_->move(anchor(icon, popover_->size(), area, screen ? screen->geometry() : QRect()));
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
        return { screen.right() + 1 - side - popover.width(),
            trayBarAtBottom(screen, whole) ? screen.bottom() + 1 - gap - popover.height()
                                           : screen.top() + gap };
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
