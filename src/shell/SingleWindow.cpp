/*
 * Keeps one top-level window, made on the first present() and reused afterwards. Each call tears
 * down the previous hosted view and mounts a new one that observes the model. It holds `keep`
 * until the next call, then shows the window centred, raised and active.
 */
#include "shell/SingleWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/qt/Accessibility.h"
#include "ui/qt/HostingView.h"

namespace nocturo::ui {

SingleWindow::SingleWindow(std::string title, double width, double height)
    : title_(std::move(title))
    , width_(width)
    , height_(height)
{
}

SingleWindow::~SingleWindow() = default;

void SingleWindow::present(std::function<View()> body, async::Observable& model, std::shared_ptr<void> keep)
{
    if (!window_) {
        // Fixed size, closable, not resizable; closing only hides it, so it is made once.
        window_ = std::make_unique<QWidget>(
            nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        Accessibility::markWindow(window_.get(), QString::fromStdString(title_));
        // static_cast truncates the size, so a width of 400.9 gives 400.
        window_->setFixedSize(static_cast<int>(width_), static_cast<int>(height_));
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* layout = window_->layout();
    // Each previous view is unmounted before it is deleted, so only the view from this call stays
    // in the layout.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (auto* old = dynamic_cast<HostingView*>(item->widget())) {
            old->unmount();
        }
        delete item->widget();
        delete item;
    }
    auto* content = new HostingView(std::move(body));
    content->observe(model);
    layout->addWidget(content);
    // The previous `keep` is released only after the old view has been deleted above, so no view
    // outlives what kept its model alive.
    kept_ = std::move(keep);
    content->renderNow();

    if (QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        // frameGeometry includes the window manager's frame, so the framed window as a whole is
        // centred on the work area.
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace nocturo::ui
