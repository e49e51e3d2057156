#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QWidget>

#include "async/Published.h"
#include "ui/Reconciler.h"
#include "ui/View.h"

namespace nocturo::ui {

class QtHost;

// Shows a view tree in a Qt widget and keeps it in step with its models: after invalidate() (called by
// every observed model change) it builds the body again and reconciles it once, on the next loop turn,
// however many changes came in between.
class HostingView : public QWidget {
public:
    explicit HostingView(std::function<View()> body, QWidget* parent = nullptr);
    ~HostingView() override;

    // Re-renders after every change the model announces (any of its published properties).
    void observe(async::Observable& model);
    void observe(async::Signal<>& signal);
    template <class T> void observe(async::Published<T>& property)
    {
        subscriptions_.push_back(property.willSet([this](const T&) { invalidate(); }));
    }

    // Asks for one re-render on the next turn of the loop; a view not rendered yet, or taken down by
    // unmount(), waits for renderNow().
    void invalidate();
    // Renders at once (the first render, tests, benchmarks).
    void renderNow();
    // Takes the tree down: on-disappear actions run and tasks stop.
    void unmount();
    // Puts the keyboard focus on the first control (when the window shows, if it is not shown yet), so a
    // reader starts there; with a focus ring only when the user came by the keyboard.
    void focusFirstControl(bool fromKeyboard);

    // The widget that shows `node`, for tests and the tray host.
    QWidget* widgetFor(const MountNode& node) const;
    const MountNode* root() const { return reconciler_.root(); }
    int renderCount() const { return renders_; }

    // Draws the view at its ideal size (at most `maxWidth` wide when given) into an image.
    static QImage snapshot(View view, int maxWidth = 0, double scale = 2);
    // Draws the view laid out at exactly `size` points.
    static QImage snapshot(View view, QSize size, double scale);

private:
    std::function<View()> body_;
    std::unique_ptr<QtHost> host_;
    Reconciler reconciler_;
    std::vector<async::Subscription> subscriptions_;
    bool pending_ = false;
    // Between renderNow() and unmount().
    bool live_ = false;
    int renders_ = 0;
};

} // namespace nocturo::ui
