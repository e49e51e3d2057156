/*
 * Shows at most one hint panel at a time: show closes the current one, opens a new panel and arms
 * a timer, and both the OK action and the timer reach the object only through the weak self_.
 */
#include "app/MenuBarHint.h"

#include "app/MenuBarHintView.h"

namespace nocturo {

MenuBarHint::MenuBarHint(ui::Panels& panels, async::Executor& executor)
    : panels_(panels)
    , executor_(executor)
    , self_(std::make_shared<MenuBarHint*>(this))
{
}

void MenuBarHint::show(const std::string& text)
{
    closePanel();
    const std::weak_ptr<MenuBarHint*> weakSelf = self_;
    auto close = [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            (*self)->closePanel();
        }
    };
    panel_ = panels_.showNearMenuBar(MenuBarHintView { text, close }, width, height);
    // Each card's timer closes only its own card, never one that replaced it.
    executor_.after(
        closeAfter, async::Clock::uptime, [weakSelf, weakPanel = std::weak_ptr<ui::Panel>(panel_)] {
            const auto self = weakSelf.lock();
            const auto shown = weakPanel.lock();
            // The timer closes a panel only if this object lives, its panel still exists and is
            // still the one held in panel_.
            if (self && shown && (*self)->panel_ == shown) {
                (*self)->closePanel();
            }
        });
}

void MenuBarHint::closePanel()
{
    if (panel_) {
        panel_->close();
        panel_.reset();
    }
}

} // namespace nocturo
