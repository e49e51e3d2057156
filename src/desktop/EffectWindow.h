#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "async/Executor.h"
#include "async/Spawn.h"
#include "companion/ScreenEffect.h"
#include "desktop/EffectModel.h"
#include "platform/Screens.h"
#include "platform/SystemState.h"
#include "ui/Movie.h"
#include "ui/ScreenPanels.h"

namespace nocturo {

// One full-screen effect from start to end: a transparent, click-through panel over a screen that
// plays the effect's timeline. Any left or right click, anywhere, ends it early with a short fade.
class EffectWindow {
public:
    struct Services {
        async::Executor& executor;
        ui::ScreenPanels& panels;
        platform::SystemState& system;
        ui::Movies* movies = nullptr; // none: no movie plays
    };

    static constexpr double fadeSeconds = 0.3;
    // How long the timeline waits for the desktop to show the panel before it plays all the same.
    static constexpr double showLimit = 10;

    // Puts the (still transparent) panel over `screen` at once; with `below`, directly under it.
    EffectWindow(Services services, ScreenEffect effect, platform::Rect screen, std::string message,
        const std::shared_ptr<ui::ScreenPanel>& below);
    ~EffectWindow();
    EffectWindow(const EffectWindow&) = delete;
    EffectWindow& operator=(const EffectWindow&) = delete;

    // Called once, when the effect ends (at the start of a fade). It may destroy the window.
    std::function<void()> onFinish;

    // Watches for clicks and plays the timeline from the moment the panel is on screen (or showLimit
    // later at most); at its end the window closes without a fade.
    void start();
    // Ends the effect once: stops the timeline and the click watch, fades out (animated) or closes
    // at once, then calls onFinish. Later calls do nothing.
    void finish(bool animated);

    ScreenEffect effect() const { return effect_; }
    EffectModel& model() const { return *model_; }
    ui::ScreenPanel& panel() const { return *panel_; }
    bool finished() const { return finished_; }

    static ui::ScreenPanels::Level level(ScreenEffect effect);

private:
    static async::Task<void> run(std::weak_ptr<EffectWindow*> window, std::shared_ptr<EffectModel> model,
        ScreenEffect effect, std::shared_ptr<bool> shown);
    // Stops the movie and lets go of it.
    static void closeMovie(EffectModel& model);

    Services services_;
    ScreenEffect effect_;
    std::shared_ptr<EffectModel> model_;
    std::shared_ptr<ui::ScreenPanel> panel_;
    std::vector<platform::SystemState::Monitor> clicks_;
    async::TaskHandle run_;
    bool finished_ = false;
    // Handlers and the timeline hold this weakly, so they do nothing once the window is gone.
    std::shared_ptr<EffectWindow*> self_;
};

} // namespace nocturo
