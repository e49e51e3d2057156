#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/Executor.h"
#include "companion/ScreenEffect.h"
#include "desktop/EffectWindow.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"
#include "platform/SystemState.h"
#include "ui/ScreenPanels.h"
#include "ui/Stage.h"

namespace nocturo {

// Decides when a full-screen effect plays: on a change of the day's stage, at most once per local
// day for each effect, while the setting is on, and never over another effect, a napping mascot, a
// locked screen, an idle user or a full-screen application. A blocked effect is retried every 5 s
// for up to 12 hours. Main thread only.
class ScreenEffects {
public:
    static constexpr const char* enabledKey = "screenEffectsEnabled";
    static constexpr const char* playedKey = "screenEffectsPlayed.v1";
    static constexpr const char* previewRequest = previewEffectRequest;
    static constexpr double retryInterval = 5;
    static constexpr double pendingLimit = 43200;
    static constexpr double idleLimit = 30;

    // What the owner tells the scheduler; every callback does nothing useful once the owner is gone.
    struct Context {
        std::function<std::string(ScreenEffect)> message; // the caption of an effect
        std::function<bool()> snoozed; // the mascot naps
        std::function<std::shared_ptr<ui::ScreenPanel>()> pipWindow; // the mascot's panel, if shown
    };

    struct Services {
        async::Executor& executor;
        platform::Defaults& defaults;
        platform::Screens& screens;
        platform::SystemState& system;
        ui::ScreenPanels& panels;
        ui::Movies* movies = nullptr; // none: effects play without their movies
    };

    struct Pending {
        ScreenEffect effect;
        double since; // wall clock, seconds
    };

    // Registers the setting's default (true).
    ScreenEffects(Services services, Context context);
    ~ScreenEffects();
    ScreenEffects(const ScreenEffects&) = delete;
    ScreenEffects& operator=(const ScreenEffects&) = delete;

    // Notes the day's stage (nothing: no day at hand, which keeps the last stage); a change that maps
    // to an effect not yet played today becomes pending and is tried at once.
    void observe(const std::optional<Stage>& stage);
    // Shows the effect now, ending any effect on screen without a fade; no setting, gate or record.
    void play(ScreenEffect effect);

    bool playedToday(ScreenEffect effect) const;
    void markPlayed(ScreenEffect effect);
    // The record's day: the local calendar date, "yyyy-MM-dd"; it turns at midnight.
    std::string today() const;

    const std::optional<Pending>& pending() const { return pending_; }
    bool retrying() const { return retry_.has_value(); }
    EffectWindow* playing() const { return playing_.get(); }

    // The record "day|name,name" read for `day`: whether `effect` is among the names.
    static bool recordHolds(
        const std::optional<std::string>& record, const std::string& day, ScreenEffect effect);
    // The record after `effect` played on `day`: names of another day are dropped, the rest kept sorted.
    static std::string recordAdding(
        const std::optional<std::string>& record, const std::string& day, ScreenEffect effect);
    // Whether the frontmost application has an ordinary window the size of the first screen.
    static bool fullScreenAppShowing(const std::vector<platform::Rect>& screens,
        std::optional<std::int32_t> frontmost,
        const std::optional<std::vector<platform::SystemState::Window>>& windows);

private:
    void attempt();
    // Checks the gates in order; the lock state, once asked for, comes back as `locked`.
    void decide(std::optional<bool> locked);
    bool blockedBeforeAsking() const;
    bool blockedAfterAsking(bool locked) const;
    void stopRetry();
    void armRetry();
    void finished(EffectWindow* window);

    Services services_;
    Context context_;
    std::optional<Stage> lastStage_;
    std::optional<Pending> pending_;
    std::optional<async::TimerId> retry_;
    std::unique_ptr<EffectWindow> playing_;
    // True while play() ends one effect to make room for another; a pending effect waits for the new one.
    bool replacing_ = false;
    std::uint64_t lockQuestion_ = 0;
    std::shared_ptr<ScreenEffects*> self_;
};

} // namespace nocturo
