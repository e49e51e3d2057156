#include "desktop/EffectWindow.h"

#include "async/Cancellation.h"
#include "async/Sleep.h"
#include "desktop/Art.h"
#include "desktop/EffectView.h"

namespace nocturo {

namespace {

// How often the timeline looks whether the panel is on screen yet: within a frame or so.
constexpr double showPoll = 0.02;

} // namespace

EffectWindow::EffectWindow(Services services, ScreenEffect effect, platform::Rect screen, std::string message,
    const std::shared_ptr<ui::ScreenPanel>& below)
    : services_(services)
    , effect_(effect)
    , model_(std::make_shared<EffectModel>())
    , self_(std::make_shared<EffectWindow*>(this))
{
    model_->message = std::move(message);
    model_->reduceMotion = services_.system.reduceMotion();
    if (!model_->reduceMotion && services_.movies) {
        if (const auto movie = Art::movie(movieName(effect))) {
            model_->player = services_.movies->oneShot(*movie);
        }
    }
    const std::shared_ptr<EffectModel> model = model_;
    const platform::Rect frame = screen;
    panel_
        = services_.panels.show([model, effect, frame] { return EffectView(effect, *model, frame).body(); },
            { model.get() }, screen, level(effect), true);
    if (below && panel_) {
        panel_->orderBelow(*below);
    }
}

EffectWindow::~EffectWindow()
{
    run_.cancel();
}

ui::ScreenPanels::Level EffectWindow::level(ScreenEffect effect)
{
    // Dusk shares the mascot's level so that the mascot can stay in front of its tint.
    return effect == ScreenEffect::dusk ? ui::ScreenPanels::Level::floating
                                        : ui::ScreenPanels::Level::aboveDock;
}

void EffectWindow::start()
{
    const std::weak_ptr<EffectWindow*> weak = self_;
    const auto clicked = [weak] {
        if (const auto self = weak.lock()) {
            (*self)->finish(true);
        }
    };
    for (const bool global : { true, false }) {
        if (auto monitor = services_.system.monitorMouseDowns(global, clicked)) {
            clicks_.push_back(std::move(monitor));
        }
    }
    // Escape ends it as a click does, and still reaches the window that has the keyboard.
    if (auto monitor = services_.system.monitorEscape(clicked)) {
        clicks_.push_back(std::move(monitor));
    }
    // Where the desktop hears the click in our stead, it closes the panel.
    if (panel_) {
        panel_->setClosedByDesktop(clicked);
    }
    // On a busy desktop the panel may reach the screen seconds after it was made: the effect plays
    // from when the user can see it, not from when it was asked for.
    const auto shown = std::make_shared<bool>(!panel_);
    if (panel_) {
        panel_->whenShown([shown] { *shown = true; });
    }
    run_ = async::spawn(run(weak, model_, effect_, shown), services_.executor);
}

async::Task<void> EffectWindow::run(std::weak_ptr<EffectWindow*> window, std::shared_ptr<EffectModel> model,
    ScreenEffect effect, std::shared_ptr<bool> shown)
{
    auto& executor = async::Executor::current();
    const double deadline = executor.now(async::Clock::continuous) + showLimit;
    while (!*shown && executor.now(async::Clock::continuous) < deadline) {
        try {
            co_await async::sleep(showPoll, async::Clock::continuous);
        } catch (const async::CancellationError&) {
            co_return;
        }
    }
    if (model->player) {
        co_await model->player->ready();
        // A click during the wait has already closed the movie.
        if (model->player && !async::isCancelled()) {
            model->player->play();
        }
    }
    co_await model->perform(effect);
    if (async::isCancelled()) {
        co_return;
    }
    if (const auto self = window.lock()) {
        (*self)->finish(false);
    }
}

void EffectWindow::closeMovie(EffectModel& model)
{
    if (model.player) {
        model.player->pause();
        model.player->close();
    }
}

void EffectWindow::finish(bool animated)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    run_.cancel();
    clicks_.clear();
    if (panel_) {
        if (animated) {
            const std::shared_ptr<EffectModel> model = model_;
            panel_->fadeOut(fadeSeconds, [model] { closeMovie(*model); });
        } else {
            closeMovie(*model_);
            panel_->close();
        }
    } else {
        closeMovie(*model_);
    }
    // Last: the owner may let go of this window in its callback.
    if (auto done = onFinish) {
        done();
    }
}

} // namespace nocturo
