/*
 * Decides whether the peeking mascot panel shows, and keeps it responsive while it does. sync()
 * makes that decision from the feed's stage and day, the enabled setting, a snooze and a same-day
 * Bye, and it also tells the screen effects the current stage. Changes to the feed, the settings
 * or the screens, and the end of a nap, all lead back to sync() or placePanel(). Every callback
 * holds a weak pointer to self_, which the destructor resets, so callbacks that fire late do
 * nothing.
 */
#include "desktop/DesktopPip.h"

#include <chrono>
#include <utility>

#include "account/ReferralLink.h"
#include "async/Sleep.h"
#include "async/Spawn.h"
#include "base/LocalCalendar.h"
#include "companion/Feed.h"
#include "desktop/ScreenEffects.h"
#include "invites/InvitesModel.h"
#include "ui/Format.h"

namespace nocturo {

namespace {

// The panel is exactly the peeking view's size, so placement and the whole-panel mouse area use
// the same numbers.
constexpr double panelWidth = PeekingPip::width;
constexpr double panelHeight = PeekingPip::height;

} // namespace

// A desktop without screens: nothing shows, nothing is watched.
struct DesktopPip::NoDesktop final : platform::Screens, platform::SystemState, ui::ScreenPanels {
    std::vector<platform::Rect> frames() const override { return {}; }
    bool reduceMotion() const override { return false; }
    double secondsSinceInput() const override { return 0; }
    void askScreenLocked(std::function<void(bool)> answer) override { answer(false); }
    std::optional<std::int32_t> frontmostProcess() const override { return std::nullopt; }
    std::optional<std::vector<Window>> windows() const override { return std::nullopt; }
    platform::Point pointer() const override { return {}; }
    Monitor monitorMouseDowns(bool, std::function<void()>) override { return nullptr; }
    std::shared_ptr<ui::ScreenPanel> show(
        std::function<ui::View()>, std::vector<async::Observable*>, platform::Rect, Level, bool) override
    {
        // No panel is made, so panel_ stays null, no pointer timer is armed, and each sync() tries
        // show() again.
        return nullptr;
    }

    Desktop desktop { *this, *this, *this, {} };
};

DesktopPip::DesktopPip(Feed& feed, Services services)
    : feed_(feed)
    , services_(std::move(services))
    , none_(services_.desktop ? nullptr : std::make_unique<NoDesktop>())
    , desktop_(services_.desktop ? *services_.desktop : none_->desktop)
    , self_(std::make_shared<DesktopPip*>(this))
{
    services_.defaults.registerDefaults({ { enabledKey, true } });
    const std::weak_ptr<DesktopPip*> weak = self_;
    // The effects reach back through the weak box, so once this is gone they get an empty message,
    // no nap and no panel.
    ScreenEffects::Context context {
        [weak](ScreenEffect effect) {
            const auto self = weak.lock();
            return self ? effectMessage(effect, (*self)->feed_.activity.get()) : std::string();
        },
        [weak] {
            const auto self = weak.lock();
            return self && (*self)->napping();
        },
        [weak]() -> std::shared_ptr<ui::ScreenPanel> {
            const auto self = weak.lock();
            return self ? (*self)->panel_ : nullptr;
        },
    };
    effects_ = std::make_unique<ScreenEffects>(
        ScreenEffects::Services { services_.executor, services_.defaults, desktop_.screens, desktop_.system,
            desktop_.panels, desktop_.movies },
        std::move(context));

    auto& center = services_.center;
    observers_.push_back(center.addObserver(
        ScreenEffects::previewRequest, std::nullopt, [weak](const async::Notification& note) {
            const auto self = weak.lock();
            // An effect plays only when the object names a known effect, e.g. "vampire"; any other
            // text, or no object, is ignored.
            const auto effect = screenEffect(note.object.value_or(""));
            if (self && note.object && effect) {
                (*self)->effects_->play(*effect);
            }
        }));
    // Any change to the defaults, such as the enabled switch, runs the decision again.
    observers_.push_back(center.addObserver(
        platform::Defaults::didChangeNotification, std::nullopt, [weak](const async::Notification&) {
            if (const auto self = weak.lock()) {
                (*self)->sync();
            }
        }));
    // A change of screens moves the shown panel to the new primary screen's corner.
    observers_.push_back(center.addObserver(
        platform::Screens::didChangeNotification, std::nullopt, [weak](const async::Notification&) {
            if (const auto self = weak.lock()) {
                (*self)->placePanel();
            }
        }));
    // The feed announces before it stores: decide on a later turn, with the new values. A poll sets
    // several of them at once; one decision, taken after them all, serves.
    moodChanges_ = feed_.willChange().connect([weak, &executor = services_.executor] {
        const auto self = weak.lock();
        // syncPosted_ merges announcements: the first one in a turn posts a single sync, and later
        // ones return here until the posted block clears the flag.
        if (!self || std::exchange((*self)->syncPosted_, true)) {
            return;
        }
        executor.post([weak] {
            if (const auto self = weak.lock()) {
                (*self)->syncPosted_ = false;
                (*self)->sync();
            }
        });
    });
    sync();
}

DesktopPip::~DesktopPip()
{
    if (pointerTimer_) {
        services_.executor.cancel(*pointerTimer_);
    }
    // From here on, every weak lock in pending timers, posted blocks and monitors fails.
    self_.reset();
    if (panel_) {
        panel_->close();
    }
}

// The dismissal's day key, from base::localDate with a five-hour argument; a Bye holds only while
// this key stays the same.
std::string DesktopPip::duskwardDay(base::WallTime time)
{
    return base::localDate(time, std::chrono::hours(5)).key();
}

// E.g. enabled, awake, not dismissed and sleepy shows the panel; a pet stage never does.
bool DesktopPip::shows(bool enabled, bool napping, bool dismissed, Stage desktopStage)
{
    return enabled && !napping && !dismissed && desktopStage != Stage::pet;
}

// Both must match, so a Bye given at sleepy stops holding once the stage turns vampire or the day
// key changes.
bool DesktopPip::dismissalHolds(const std::optional<Stage>& dismissedStage,
    const std::optional<std::string>& dismissedDay, Stage stage, const std::string& day)
{
    return dismissedStage == stage && dismissedDay == day;
}

// The bubble's text for an effect; with a day, the dusk and vampire texts include its minutes
// formatted by Format::duration.
std::string DesktopPip::effectMessage(ScreenEffect effect, const std::optional<Activity>& day)
{
    const std::string duration = day ? Format::duration(day->minutes) : std::string();
    switch (effect) {
    case ScreenEffect::dusk:
        return day ? "*yawn* " + duration + " with AI today. Good moment to land it."
                   : "*yawn* Good moment to land it.";
    case ScreenEffect::vampire:
        return day ? "Fangs out. " + duration + " with AI today. Log off and I'll shrink them back."
                   : "Fangs out. Log off and I'll shrink them back.";
    case ScreenEffect::sunrise:
        return "Fangs back in. A little more human.";
    }
    return {};
}

// E.g. x 200 and yUp 100 lie over the mascot; x 100 does not, because the area spans x 110 to 440.
bool DesktopPip::overMascot(double x, double yUp)
{
    const platform::Rect area = mascotArea();
    return x >= area.x && x < area.maxX() && yUp >= 0 && yUp < area.height;
}

platform::Rect DesktopPip::mascotArea()
{
    // 330 wide starting 110 from the left, and 275 tall reaching the panel's bottom edge (y plus
    // height equals panelHeight).
    return { 110, panelHeight - 275, 330, 275 };
}

base::WallTime DesktopPip::now() const
{
    const double wall = services_.executor.now(async::Clock::wall);
    return base::WallTime(std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(wall)));
}

bool DesktopPip::napping() const
{
    // The panel counts as napping only while the snooze end lies ahead; wake() also clears it when
    // the wait ends or is cancelled.
    return snoozedUntil_ && *snoozedUntil_ > now();
}

void DesktopPip::sync()
{
    // The effects see a stage only when there is a day and the account is not waitlisted;
    // otherwise they are told none.
    const bool withDay = feed_.activity.get().has_value() && !feed_.waitlisted.get();
    effects_->observe(withDay ? std::optional<Stage>(feed_.pip()) : std::nullopt);

    const bool enabled = services_.defaults.boolean(enabledKey);
    const Stage stage = feed_.desktopStage();
    // A stale dismissal is dropped before deciding, so the panel can return in the same turn that
    // the stage or day key changes.
    if (dismissedStage_ && !dismissalHolds(dismissedStage_, dismissedDay_, stage, duskwardDay(now()))) {
        dismissedStage_.reset();
        dismissedDay_.reset();
    }
    if (shows(enabled, napping(), dismissedStage_.has_value(), stage)) {
        if (!panel_) {
            show();
        }
        return;
    }
    if (panel_) {
        // Only Bye fades; the switch, a nap and a pet stage hide at once.
        hide(dismissedStage_.has_value());
    }
}

void DesktopPip::placePanel()
{
    const auto screens = desktop_.screens.frames();
    if (!panel_ || screens.empty()) {
        return;
    }
    // The panel's bottom-right corner on the primary screen's, over any dock or bar.
    const platform::Rect& screen = screens.front();
    panel_->moveTo({ screen.maxX() - panelWidth, screen.maxY() - panelHeight });
    samplePointerSoon();
}

void DesktopPip::samplePointerSoon()
{
    // What the pointer is over may change without a move: the next tick looks again.
    if (panel_ && !pointerTimer_) {
        // The motion monitor stops, and the timer takes over until the pointer stands still again.
        pointerMoves_.reset();
        armPointerTimer();
    }
}

void DesktopPip::show()
{
    // Each panel gets a fresh view state.
    viewState_ = std::make_shared<PeekingPip::State>();
    const auto screens = desktop_.screens.frames();
    platform::Rect frame { 0, 0, panelWidth, panelHeight };
    if (!screens.empty()) {
        frame.x = screens.front().maxX() - panelWidth;
        frame.y = screens.front().maxY() - panelHeight;
    }
    PeekingPip view { feed_, model_, actions(), *viewState_, desktop_.system.reduceMotion() };
    auto& system = desktop_.system;
    panel_ = desktop_.panels.show(
        [view, state = viewState_, &system] {
            PeekingPip now = view;
            now.reduceMotion = system.reduceMotion();
            return now.body();
        },
        { &feed_, &model_, viewState_.get() }, frame, ui::ScreenPanels::Level::floating, true);
    if (panel_) {
        panel_->setMouseArea(mascotArea());
        armPointerTimer();
    }
}

void DesktopPip::armPointerTimer()
{
    const std::weak_ptr<DesktopPip*> weak = self_;
    // Uses the uptime clock; the handle is cleared before the tick so that the tick can arm the
    // next one.
    pointerTimer_ = services_.executor.after(pointerInterval, async::Clock::uptime, [weak] {
        if (const auto self = weak.lock()) {
            (*self)->pointerTimer_.reset();
            (*self)->pointerTick();
        }
    });
}

void DesktopPip::pointerTick()
{
    if (!panel_) {
        return;
    }
    const auto before = lastPointer_;
    trackPointer();
    if (!before || lastPointer_ != before) {
        armPointerTimer();
        return;
    }
    // It stood still for a whole tick: where the desktop tells of the next move, ask again only then
    // (and at the same pace while it moves); elsewhere keep asking.
    const std::weak_ptr<DesktopPip*> weak = self_;
    pointerMoves_ = desktop_.system.monitorPointerMotion([weak] {
        if (const auto self = weak.lock(); self && (*self)->panel_) {
            (*self)->pointerMoves_.reset();
            if (!(*self)->pointerTimer_) {
                (*self)->armPointerTimer();
            }
        }
    });
    // The desktop offers no motion monitor, so polling continues at the same pace.
    if (!pointerMoves_) {
        armPointerTimer();
    }
}

void DesktopPip::hide(bool fading)
{
    // Hiding ends any talk, which also drops the outside-click and Escape monitors.
    setTalking(false);
    if (pointerTimer_) {
        services_.executor.cancel(*pointerTimer_);
        pointerTimer_.reset();
    }
    pointerMoves_.reset();
    // Forgotten so that the next showing's first tick counts as a move.
    lastPointer_.reset();
    if (!panel_) {
        return;
    }
    // Cleared first, so that a following show() makes a new panel.
    const auto old = std::move(panel_);
    panel_.reset();
    if (fading && !desktop_.system.reduceMotion()) {
        old->setIgnoresMouse(true);
        old->fadeOut(byeFadeSeconds, [] {});
    } else {
        old->close();
    }
}

void DesktopPip::trackPointer()
{
    if (!panel_) {
        return;
    }
    const platform::Point pointer = desktop_.system.pointer();
    lastPointer_ = pointer;
    const platform::Rect frame = panel_->frame();
    // The pointer relative to the panel's frame, in the form overMascot() takes.
    const bool over = overMascot(pointer.x - frame.x, frame.maxY() - pointer.y);
    // While the mascot is talking the whole panel takes clicks; otherwise only the mascot's area
    // does.
    const bool interactive = model_.talking ? frame.contains(pointer) : over;
    // Written only when they change, so the view does not redraw on every tick.
    if (panel_->ignoresMouse() == interactive) {
        panel_->setIgnoresMouse(!interactive);
    }
    if (model_.hovering.get() != over) {
        model_.hovering = over;
    }
}

void DesktopPip::setTalking(bool talking)
{
    model_.talkingMotion = ui::Animation::spring(0.38, 0.78);
    model_.talking = talking;
    if (panel_) {
        // While it talks a click anywhere on the panel is its own: one beside the bubbles closes them.
        panel_->setMouseArea(talking ? platform::Rect { 0, 0, panelWidth, panelHeight } : mascotArea());
        samplePointerSoon();
    }
    if (!talking) {
        // When not talking, the click and Escape monitors are dropped, so nothing waits to close
        // bubbles that are not there.
        outsideClicks_.reset();
        escapeKey_.reset();
        return;
    }
    const std::weak_ptr<DesktopPip*> weak = self_;
    const auto close = [weak] {
        if (const auto self = weak.lock()) {
            (*self)->setTalking(false);
        }
    };
    // Where the desktop refuses the monitor, the bubbles close through the mascot, the empty panel area,
    // the actions and every hide.
    if (!outsideClicks_) {
        // Made once per talk; a repeated setTalking(true) keeps the existing monitors.
        outsideClicks_ = desktop_.system.monitorMouseDowns(true, close);
    }
    if (!escapeKey_) {
        escapeKey_ = desktop_.system.monitorEscape(close);
    }
}

void DesktopPip::snooze(double seconds)
{
    // E.g. now plus napSeconds; napping() is true until then, so sync() keeps the panel hidden.
    snoozedUntil_
        = now() + std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds));
    hide(false);
    async::spawn(wake(self_, seconds), services_.executor);
}

async::Task<void> DesktopPip::wake(std::weak_ptr<DesktopPip*> weak, double seconds)
{
    try {
        co_await async::sleep(seconds, async::Clock::continuous);
    } catch (...) {
        // Cancelled early: the snooze ends now, as it does when the wait is over.
    }
    // Whether the wait ended or threw, the nap is cleared and the decision taken again, unless the
    // controller is gone.
    if (const auto self = weak.lock()) {
        (*self)->snoozedUntil_.reset();
        (*self)->sync();
    }
}

PeekingPip::Actions DesktopPip::actions()
{
    // The entries follow the member order of PeekingPip::Actions: toggle the bubbles, share,
    // dashboard, nap, close the bubbles, Bye, switch off, quit.
    const std::weak_ptr<DesktopPip*> weak = self_;
    // Every action does nothing once the controller is gone.
    const auto with = [weak](void (*fn)(DesktopPip&)) {
        return [weak, fn] {
            if (const auto self = weak.lock()) {
                fn(**self);
            }
        };
    };
    return {
        with([](DesktopPip& pip) { pip.setTalking(!pip.model_.talking.get()); }),
        with([](DesktopPip& pip) {
            const auto& day = pip.feed_.activity.get();
            // Sharing needs a day; without one the action does nothing.
            if (!day) {
                return;
            }
            pip.setTalking(false);
            const auto& access = pip.feed_.invites().access.get();
            // No link while no standing is known or when the service's link is not an accepted one.
            const auto link = access ? ReferralLink::url(access->shareUrl) : std::nullopt;
            if (pip.desktop_.share) {
                pip.desktop_.share(*day, pip.feed_.pip(), link);
            }
        }),
        with([](DesktopPip& pip) {
            pip.setTalking(false);
            pip.services_.workspace.open(pip.feed_.account().settings().webEndpoint + "/dashboard");
        }),
        with([](DesktopPip& pip) { pip.snooze(napSeconds); }),
        with([](DesktopPip& pip) { pip.setTalking(false); }),
        with([](DesktopPip& pip) {
            // Bye remembers the stage and day key; sync() then hides the panel with the fade, and
            // dismissalHolds() keeps it away until either changes.
            pip.dismissedStage_ = pip.feed_.desktopStage();
            pip.dismissedDay_ = duskwardDay(pip.now());
            pip.sync();
        }),
        with([](DesktopPip& pip) {
            pip.setTalking(false);
            // Only the setting is written here; the panel hides when sync() next reads it.
            pip.services_.defaults.setBoolean(enabledKey, false);
        }),
        with([](DesktopPip& pip) {
            if (pip.services_.terminate) {
                pip.services_.terminate();
            }
        }),
    };
}

} // namespace nocturo
