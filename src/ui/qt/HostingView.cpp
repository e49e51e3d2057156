/*
 * Runs a Reconciler from a body function inside a QWidget whose vertical layout has no margins or
 * spacing. Observed models and signals call invalidate(), which folds any number of changes into
 * one queued renderNow(). renderNow() builds the body again, reconciles it, and adds the root
 * widget to the layout when that widget changed. Around each render the host's keeper is given the
 * tab stops from before and after. unmount() stops renders until renderNow() runs again.
 * snapshot() builds throwaway offscreen hosts: one to measure the view and one to paint it into an
 * image.
 */
#include "ui/qt/HostingView.h"

#include "ui/qt/QtHost.h"

namespace nocturo::ui {

HostingView::HostingView(std::function<View()> body, QWidget* parent)
    : QWidget(parent)
    , body_(std::move(body))
    , host_(std::make_unique<QtHost>(this))
    , reconciler_(host_.get())
{
    Accessibility::install();
    Accessibility::markView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Unreadable artwork falls back (the logo's text); decide with the same decoder that draws it.
    Resources::setImageProbe([](const std::string& path) {
        const QString file = toQString(path);
        if (file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
            return QSvgRenderer(file).isValid();
        }
        return !QImage(file).isNull();
    });
}

HostingView::~HostingView()
{
    // The subscriptions go first, so changes announced while the tree comes down no longer reach
    // invalidate() on a widget being destroyed.
    subscriptions_.clear();
    reconciler_.unmount();
}

void HostingView::observe(async::Observable& model)
{
    observe(model.willChange());
}

void HostingView::observe(async::Signal<>& signal)
{
    subscriptions_.push_back(signal.connect([this] { invalidate(); }));
}

void HostingView::invalidate()
{
    // A view taken down stays down (its window is hidden) until it is rendered again. A change made
    // during the first render (an on-appear action) is drawn on the next turn like any other.
    if (pending_ || !live_) {
        return;
    }
    pending_ = true;
    // The timer's context is this widget, so the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // unmount(), or a direct renderNow(), clears pending_ in the meantime, and then this
        // queued call does nothing.
        if (pending_) {
            renderNow();
        }
    });
}

void HostingView::renderNow()
{
    pending_ = false;
    live_ = true;
    ++renders_;
    const MountNode* before = reconciler_.root();
    // The old root widget is read before reconciling, so a root that was replaced can be told from
    // one that was reused.
    QWidget* oldRoot = before ? static_cast<Mounted*>(before->hostData)->outer : nullptr;
    host_->keeper.begin(QtHost::tabStops(before));
    reconciler_.render(body_());
    QWidget* newRoot = mounted(*reconciler_.root()).outer;
    // A reused root widget is already in the layout, so only a new one is added and shown.
    if (newRoot != oldRoot) {
        layout()->addWidget(newRoot);
        newRoot->show();
    }
    if (host_->reordered) {
        host_->orderTabStops();
    }
    host_->keeper.end(QtHost::tabStops(reconciler_.root()));
    host_->rendered();
}

void HostingView::unmount()
{
    pending_ = false;
    live_ = false;
    reconciler_.unmount();
}

void HostingView::focusFirstControl(bool fromKeyboard)
{
    // The first tab stop that is enabled and visible relative to this view gets focus, so it works
    // before the window is on screen.
    for (QWidget* w : QtHost::tabStops(reconciler_.root())) {
        if (w->isEnabled() && w->isVisibleTo(this)) {
            FocusRing::setFromKeyboard(w, fromKeyboard);
            w->setFocus(fromKeyboard ? Qt::OtherFocusReason : Qt::PopupFocusReason);
            return;
        }
    }
}

QWidget* HostingView::widgetFor(const MountNode& node) const
{
    return node.hostData ? mounted(node).core : nullptr;
}

QImage HostingView::snapshot(View view, int maxWidth, double scale)
{
    // This first host only measures. For example, a 500×300 hint with maxWidth 320 gives width 320
    // and heightForWidth(320) when the layout has one; otherwise the height stays 300.
    HostingView host([view] { return view; });
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.renderNow();
    host.show();
    QSize size = host.sizeHint();
    if (maxWidth > 0 && size.width() > maxWidth) {
        size.setWidth(maxWidth);
        if (host.hasHeightForWidth()) {
            size.setHeight(host.heightForWidth(maxWidth));
        }
    }
    host.unmount();
    return snapshot(std::move(view), size, scale);
}

QImage HostingView::snapshot(View view, QSize size, double scale)
{
    HostingView host([view] { return view; });
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.renderNow();
    host.show();
    host.resize(size);
    QApplication::processEvents();
    // The image is in device pixels: 320×200 at scale 2 gives 640×400 with ratio 2, so the painter
    // still works in points.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    host.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    host.unmount();
    return image;
}

} // namespace nocturo::ui
