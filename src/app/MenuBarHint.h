#pragma once

#include <memory>
#include <string>

#include "async/Executor.h"
#include "ui/Panels.h"

namespace nocturo {

// The one hint card near the menu bar: a newer note replaces the card on screen at once, and every
// card closes by itself after closeAfter seconds or from its OK button. Main thread only.
class MenuBarHint {
public:
    static constexpr double width = 320;
    static constexpr double height = 96;
    static constexpr double closeAfter = 14;

    MenuBarHint(ui::Panels& panels, async::Executor& executor);
    MenuBarHint(const MenuBarHint&) = delete;
    MenuBarHint& operator=(const MenuBarHint&) = delete;

    void show(const std::string& text);

    // The card on screen; none when no card shows.
    const std::shared_ptr<ui::Panel>& panel() const { return panel_; }

private:
    void closePanel();

    ui::Panels& panels_;
    async::Executor& executor_;
    std::shared_ptr<ui::Panel> panel_;
    // Actions and timers that outlive this object find it expired and do nothing.
    std::shared_ptr<MenuBarHint*> self_;
};

} // namespace nocturo
