#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/Activity.h"
#include "async/Executor.h"
#include "async/NotificationCenter.h"
#include "base/Clock.h"
#include "base/Url.h"
#include "companion/ScreenEffect.h"
#include "desktop/DesktopPipModel.h"
#include "desktop/PeekingPip.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"
#include "platform/SystemState.h"
#include "platform/Workspace.h"
#include "ui/Movie.h"
#include "ui/ScreenPanels.h"
#include "ui/Stage.h"

namespace nocturo {

class Feed;
class ScreenEffects;

// The desktop mascot's controller. On every change of the day or the settings it decides whether
// the mascot peeks up from the bottom-right corner of the primary screen, carries out what the user
// asks of it, and owns the full-screen effects, which it feeds with the day's stage.
class DesktopPip {
public:
    static constexpr const char* enabledKey = "desktopPipEnabled";
    static constexpr double pointerInterval = 0.08;
    static constexpr double napSeconds = 3600;
    static constexpr double byeFadeSeconds = 0.35;

    // The desktop the mascot lives on; everything must outlive the controller.
    struct Desktop {
        platform::Screens& screens;
        platform::SystemState& system;
        ui::ScreenPanels& panels;
        // Opens the share window with the day, its stage and the referral link, if any.
        std::function<void(const Activity&, Stage stage, const std::optional<base::Url>& link)> share;
        // Decodes the effects' movies; none: the effects play without them.
        ui::Movies* movies = nullptr;
    };

    struct Services {
        async::Executor& executor;
        platform::Defaults& defaults;
        async::NotificationCenter& center;
        platform::Workspace& workspace;
        // Quits the application.
        std::function<void()> terminate;
        // None: a desktop without screens, where the mascot and the effects never show.
        Desktop* desktop = nullptr;
    };

    // Registers the setting's default (true) and decides at once.
    DesktopPip(Feed& feed, Services services);
    ~DesktopPip();
    DesktopPip(const DesktopPip&) = delete;
    DesktopPip& operator=(const DesktopPip&) = delete;

    Feed& feed() const { return feed_; }
    ScreenEffects& effects() const { return *effects_; }
    const DesktopPipModel& model() const { return model_; }
    // The mascot's panel while it is on the desktop.
    const std::shared_ptr<ui::ScreenPanel>& panel() const { return panel_; }
    bool napping() const;

    // The mascot's day: the local date, turning at 05:00 ("yyyy-MM-dd").
    static std::string duskwardDay(base::WallTime time);
    // Whether the mascot is on the desktop: switch on, no nap, not sent away, a stage that is not pet.
    static bool shows(bool enabled, bool napping, bool dismissed, Stage desktopStage);
    // Whether a Bye still holds: the same desktop stage on the same mascot day.
    static bool dismissalHolds(const std::optional<Stage>& dismissedStage,
        const std::optional<std::string>& dismissedDay, Stage stage, const std::string& day);
    // The caption of an effect's speech bubble for the day at hand.
    static std::string effectMessage(ScreenEffect effect, const std::optional<Activity>& day);
    // Whether the pointer, relative to the panel's bottom-left corner (y up), is over the mascot.
    static bool overMascot(double x, double yUp);
    // The same rectangle in the panel's coordinates from its top-left corner.
    static platform::Rect mascotArea();

private:
    struct NoDesktop;

    void sync();
    void show();
    void hide(bool fading);
    void trackPointer();
    void armPointerTimer();
    void pointerTick();
    void samplePointerSoon();
    void setTalking(bool talking);
    void snooze(double seconds);
    PeekingPip::Actions actions();
    void placePanel();
    base::WallTime now() const;
    static async::Task<void> wake(std::weak_ptr<DesktopPip*> weak, double seconds);

    Feed& feed_;
    Services services_;
    std::unique_ptr<NoDesktop> none_;
    Desktop& desktop_;
    DesktopPipModel model_;
    std::shared_ptr<ui::ScreenPanel> panel_;
    // Shared with the panel's drawing: a panel still fading out keeps its own.
    std::shared_ptr<PeekingPip::State> viewState_;
    std::optional<async::TimerId> pointerTimer_;
    // While the pointer stands still: the desktop tells of its next move, and the timer rests.
    platform::SystemState::Monitor pointerMoves_;
    std::optional<platform::Point> lastPointer_;
    platform::SystemState::Monitor outsideClicks_;
    platform::SystemState::Monitor escapeKey_; // Escape anywhere closes the bubbles too

    std::optional<base::WallTime> snoozedUntil_;
    std::optional<Stage> dismissedStage_;
    std::optional<std::string> dismissedDay_;
    std::vector<async::Subscription> observers_;
    async::Subscription moodChanges_;
    // A decision on the feed's changes is already posted: the changes of one poll share it.
    bool syncPosted_ = false;
    std::unique_ptr<ScreenEffects> effects_;
    // Callbacks handed out hold this weakly, so they do nothing once the controller is gone.
    std::shared_ptr<DesktopPip*> self_;
};

} // namespace nocturo
