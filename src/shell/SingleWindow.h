#pragma once

#include <functional>
#include <memory>
#include <string>

#include "async/Published.h"
#include "ui/View.h"

class QWidget;

namespace nocturo::ui {

class HostingView;

// One titled top-level window, made on first use and only hidden when closed; each present() gives it
// new content. Main thread only.
class SingleWindow {
public:
    SingleWindow(std::string title, double width, double height);
    ~SingleWindow();

    // Replaces the content with `body`, redrawn on every change of `model` (kept alive by `keep`),
    // centres the window on its screen and brings it to the front, active.
    void present(std::function<View()> body, async::Observable& model, std::shared_ptr<void> keep);

    QWidget* window() const { return window_.get(); }

private:
    std::string title_;
    double width_;
    double height_;
    std::unique_ptr<QWidget> window_;
    std::shared_ptr<void> kept_;
};

} // namespace nocturo::ui
