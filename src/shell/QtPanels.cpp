/*
 * Shows cards as tool windows next to the tray icon. showNearMenuBar builds a CardWindow, which
 * hosts the view and sizes itself. It then moves the card to the point placement picks from the
 * icon, the screen's work area and its whole geometry, and moves it again whenever a work area
 * changes. The returned shared pointer owns the card: dropping it closes the window, which deletes
 * itself.
 */
#include "shell/QtPanels.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/PanelWindow.h"
#include "shell/TrayBar.h"
#include "ui/qt/Accessibility.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

namespace {

constexpr int rightMargin = 16;
constexpr int topMargin = 6;

class CardWindow final : public Panel {
public:
    CardWindow(View content, QSize size)
        : window_(new QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint))
    {
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        window_->setAttribute(Qt::WA_TranslucentBackground);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        // A card comes unasked and never takes the focus: readers speak it as a notification.
        Accessibility::markWindow(
            window_, QGuiApplication::applicationDisplayName(), Accessibility::WindowRole::notification);
        auto* view = new HostingView([content] { return content; }, window_);
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        view->renderNow();
        // The card is at least the asked height, and taller if the view needs more at that width.
        // Asked 300x100, a view needing 140 at width 300 gets a 300x140 window.
        const int needed = view->hasHeightForWidth() ? view->heightForWidth(size.width()) : 0;
        window_->resize(size.width(), std::max(size.height(), needed));
    }

    // Safe to reach after the window is gone, because the QPointer is null once WA_DeleteOnClose
    // has deleted it.
    ~CardWindow() override { close(); }

    QWidget* window() const { return window_; }

    void close() override
    {
        if (window_) {
            window_->close(); // deletes it
        }
    }
    bool isOpen() const override { return window_ && window_->isVisible(); }

private:
    // A QPointer, because the window can delete itself on close, whoever closes it.
    QPointer<QWidget> window_;
};

} // namespace

QtPanels::QtPanels(std::function<QRect()> trayIcon)
    : trayIcon_(std::move(trayIcon))
{
}

std::shared_ptr<Panel> QtPanels::showNearMenuBar(View content, double width, double height)
{
    const QSize size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    auto card = std::make_shared<CardWindow>(std::move(content), size);
    // The lambda holds a QPointer, not the card, so it never keeps the card alive and does nothing
    // once the window is deleted.
    const auto place = [window = QPointer<QWidget>(card->window()), trayIcon = trayIcon_] {
        const QRect icon = trayIcon ? trayIcon() : QRect();
        // With no screen at all the card stays where it was made.
        QScreen* screen = screenOf(icon);
        if (window && screen) {
            window->move(placement(icon, window->size(), screen->availableGeometry(), screen->geometry()));
        }
    };
    place();
    // A desktop's bar laid out after the application started (both started at login) takes its space
    // later: the card keeps clear of it.
    onWorkAreaChange(*card->window(), place);
    card->window()->show();
    card->window()->raise();
    return card;
}

QPoint QtPanels::placement(QRect icon, QSize card, QRect area, QRect whole)
{
    if (icon.isEmpty()) {
        return byTheTrayBar(card, area, whole);
    }
    // QRect::right() is left + width - 1, hence the +1. For an area from 0 of width 1920, a
    // 300-wide card and margin 16, rightmost is 1604.
    const int rightmost = area.right() + 1 - rightMargin - card.width();
    // The card's right edge is aligned with the icon's, then clamped into the area. std::max keeps
    // the bound from falling below area.left() for a card wider than the area, which then sits at
    // the left. An icon whose right is 1899 gives x 1600.
    const int x = std::clamp(icon.right() + 1 - card.width(), area.left(), std::max(area.left(), rightmost));
    // The tray counts as at the bottom when the icon's centre lies below the centre of the work
    // area.
    const bool trayAtBottom = icon.center().y() > area.center().y();
    const int y = trayAtBottom ? icon.top() - topMargin - card.height() : icon.bottom() + 1 + topMargin;
    // The same clamp applies vertically: a card taller than the area starts at its top.
    return { x, std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - card.height())) };
}

} // namespace nocturo::ui
