/*
 * Turns changes of the day's stage into at most one pending full-screen effect and decides when it
 * may play. observe() makes an effect pending and calls attempt(), which calls decide(). decide()
 * asks the desktop asynchronously whether the screen is locked and runs again with the answer. A
 * blocked effect arms a repeating retry timer, while an allowed one is recorded in defaults as
 * "day|name,name" and shown in an EffectWindow. When that window finishes it calls finished(),
 * which tries any newer pending effect. Every callback holds a weak pointer to self_, so it does
 * nothing once the scheduler is gone.
 */
#include "desktop/ScreenEffects.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string_view>

#include "base/LocalCalendar.h"

namespace nocturo {

namespace {

// Splits at `separator`, leaving out empty pieces; after `maxSplits` pieces the rest is one piece.
std::vector<std::string_view> split(std::string_view text, char separator, std::size_t maxSplits)
{
    // For example, splitting "d|dusk,vampire" at '|' with maxSplits 1 gives "d" and
    // "dusk,vampire", and splitting "a,,b" at ',' gives "a" and "b".
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    // Stops after the last separator's piece: once find gives npos, the rest is taken and the loop
    // breaks.
    while (begin <= text.size()) {
        if (pieces.size() == maxSplits) {
            if (begin < text.size()) {
                pieces.push_back(text.substr(begin));
            }
            break;
        }
        const std::size_t end = text.find(separator, begin);
        // A length of npos takes the rest of the text.
        const std::string_view piece = text.substr(begin, end == std::string_view::npos ? end : end - begin);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        begin = end + 1;
    }
    return pieces;
}

// The names the record holds for `day`; none when it is another day's or not in its form.
std::set<std::string> namesOn(const std::optional<std::string>& record, const std::string& day)
{
    // A missing record reads as empty, which yields no pieces and so no names.
    const std::string text = record.value_or("");
    const auto pieces = split(text, '|', 1);
    // The record must hold a day and names, and the day must match. A record "x|dusk" read for
    // another day gives an empty set.
    if (pieces.size() != 2 || pieces[0] != day) {
        return {};
    }
    std::set<std::string> names;
    for (const auto name : split(pieces[1], ',', std::string_view::npos)) {
        names.emplace(name);
    }
    return names;
}

} // namespace

// self_ holds a pointer to this object and is the last member, so it is destroyed first. From then
// on, every weak copy held by timers, lock answers and window callbacks fails to lock.
ScreenEffects::ScreenEffects(Services services, Context context)
    : services_(services)
    , context_(std::move(context))
    , self_(std::make_shared<ScreenEffects*>(this))
{
    services_.defaults.registerDefaults({ { enabledKey, true } });
}

ScreenEffects::~ScreenEffects()
{
    // Cancels the timer and clears the window's onFinish, so an effect ending during teardown does
    // not call back into this object.
    stopRetry();
    if (playing_) {
        playing_->onFinish = nullptr;
    }
}

bool ScreenEffects::recordHolds(
    const std::optional<std::string>& record, const std::string& day, ScreenEffect effect)
{
    return namesOn(record, day).contains(std::string(rawValue(effect)));
}

// Names are kept in a sorted set. For example, record "d|vampire" plus dusk on day "d" gives
// "d|dusk,vampire", while record "old|dusk" plus dusk on day "d" gives "d|dusk".
std::string ScreenEffects::recordAdding(
    const std::optional<std::string>& record, const std::string& day, ScreenEffect effect)
{
    auto names = namesOn(record, day);
    names.emplace(rawValue(effect));
    std::string text = day + "|";
    bool first = true;
    for (const auto& name : names) {
        text += (first ? "" : ",") + name;
        first = false;
    }
    return text;
}

std::string ScreenEffects::today() const
{
    // The wall clock is read in seconds from the executor and converted to a calendar date in the
    // local time zone.
    const double wall = services_.executor.now(async::Clock::wall);
    const auto time
        = base::WallTime(std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(wall)));
    return base::localDate(time).key();
}

bool ScreenEffects::playedToday(ScreenEffect effect) const
{
    return recordHolds(services_.defaults.string(playedKey), today(), effect);
}

void ScreenEffects::markPlayed(ScreenEffect effect)
{
    services_.defaults.setString(
        playedKey, recordAdding(services_.defaults.string(playedKey), today(), effect));
}

bool ScreenEffects::fullScreenAppShowing(const std::vector<platform::Rect>& screens,
    std::optional<std::int32_t> frontmost,
    const std::optional<std::vector<platform::SystemState::Window>>& windows)
{
    // With no screen, no frontmost process or no window list, the check reports no full-screen
    // app, so it does not block the effect.
    if (screens.empty() || !frontmost || !windows) {
        return false;
    }
    const platform::Rect& screen = screens.front();
    return std::any_of(windows->begin(), windows->end(), [&](const platform::SystemState::Window& window) {
        // Only windows of the frontmost process at layer 0 count, and their bounds must be within
        // 1 point of the first screen's width and height.
        return window.owner == frontmost && window.layer == 0 && window.bounds
            && std::abs(window.bounds->width - screen.width) < 1
            && std::abs(window.bounds->height - screen.height) < 1;
    });
}

void ScreenEffects::observe(const std::optional<Stage>& stage)
{
    // A missing stage keeps lastStage_, so the next real stage is compared with the last one seen.
    if (!stage) {
        return;
    }
    const auto effect = screenEffectForChange(lastStage_, *stage);
    if (effect && services_.defaults.boolean(enabledKey) && !playedToday(*effect)) {
        // A new effect replaces any pending one and restarts its 12-hour limit.
        pending_ = Pending { *effect, services_.executor.now(async::Clock::wall) };
        attempt();
    }
    // The last stage is updated even when no effect results, so each change is judged only once.
    lastStage_ = *stage;
}

bool ScreenEffects::blockedBeforeAsking() const
{
    if (playing_ || replacing_) {
        return true;
    }
    return context_.snoozed && context_.snoozed();
}

bool ScreenEffects::blockedAfterAsking(bool locked) const
{
    auto& system = services_.system;
    // The effect is blocked when the screen is locked or the user has not used any input for 30
    // seconds or more.
    if (locked || system.secondsSinceInput() >= idleLimit) {
        return true;
    }
    // When the system gives a direct answer about the front app filling the screen, that answer
    // decides; the window scan is used only when there is none.
    if (const auto fills = system.frontFillsScreen()) {
        return *fills;
    }
    return fullScreenAppShowing(services_.screens.frames(), system.frontmostProcess(), system.windows());
}

void ScreenEffects::stopRetry()
{
    if (retry_) {
        services_.executor.cancel(*retry_);
        retry_.reset();
    }
}

void ScreenEffects::armRetry()
{
    // Repeats: each firing arms the next one before it tries.
    const std::weak_ptr<ScreenEffects*> weak = self_;
    // Each firing arms the next timer before it tries again, so the retry keeps repeating until
    // stopRetry() is called.
    retry_ = services_.executor.after(retryInterval, async::Clock::uptime, [weak] {
        if (const auto self = weak.lock()) {
            (*self)->armRetry();
            (*self)->attempt();
        }
    });
}

void ScreenEffects::attempt()
{
    decide(std::nullopt);
}

void ScreenEffects::decide(std::optional<bool> locked)
{
    if (!pending_) {
        stopRetry();
        return;
    }
    // The effect is dropped once more than 43200 seconds (12 hours) of wall time have passed, or
    // when the setting is turned off.
    const double waited = services_.executor.now(async::Clock::wall) - pending_->since;
    if (waited > pendingLimit || !services_.defaults.boolean(enabledKey)) {
        pending_.reset();
        stopRetry();
        return;
    }
    // When the effect is not blocked yet and the lock state is unknown, decide() asks for it and
    // returns. When blockedBeforeAsking() holds, the check below short-circuits before `locked` is
    // read, so no question is asked.
    if (!blockedBeforeAsking() && !locked) {
        // The lock is asked afresh each time; only the newest question's answer decides, and it runs
        // every check again, as anything may have changed while the desktop answered.
        const std::uint64_t question = ++lockQuestion_;
        const std::weak_ptr<ScreenEffects*> weak = self_;
        services_.system.askScreenLocked([weak, question](bool answer) {
            if (const auto self = weak.lock(); self && (*self)->lockQuestion_ == question) {
                (*self)->decide(answer);
            }
        });
        return;
    }
    // Raising the counter makes any answer still outstanding stale, so that answer cannot run the
    // checks a second time.
    ++lockQuestion_;
    if (blockedBeforeAsking() || blockedAfterAsking(*locked)) {
        // Only one timer is armed, because it re-arms itself.
        if (!retry_) {
            armRetry();
        }
        return;
    }
    // The pending effect is cleared before play(), so the attempt() that follows a finish cannot
    // play it again.
    const ScreenEffect effect = pending_->effect;
    pending_.reset();
    stopRetry();
    // Recorded first, so an effect that cannot be shown still counts as played today.
    markPlayed(effect);
    play(effect);
}

void ScreenEffects::play(ScreenEffect effect)
{
    // replacing_ makes blockedBeforeAsking() hold while the old window finishes. A pending effect
    // that finished() tries at that moment therefore waits for the retry instead of replacing the
    // new effect.
    if (playing_) {
        replacing_ = true;
        playing_->finish(false);
        replacing_ = false;
    }
    // With no screens, the old effect has still been ended and the record marked, but nothing is
    // shown.
    const auto screens = services_.screens.frames();
    if (screens.empty()) {
        return;
    }
    const std::string message = context_.message ? context_.message(effect) : std::string();
    std::shared_ptr<ui::ScreenPanel> below;
    // Only dusk gets the mascot's panel, passed as the window it plays below.
    if (effect == ScreenEffect::dusk && context_.pipWindow) {
        below = context_.pipWindow();
    }
    auto window = std::make_unique<EffectWindow>(
        EffectWindow::Services { services_.executor, services_.panels, services_.system, services_.movies },
        effect, screens.front(), message, below);
    const std::weak_ptr<ScreenEffects*> weak = self_;
    // The raw pointer identifies this window, so finished() can ignore calls from a window that
    // has since been replaced.
    EffectWindow* raw = window.get();
    window->onFinish = [weak, raw] {
        if (const auto self = weak.lock()) {
            (*self)->finished(raw);
        }
    };
    playing_ = std::move(window);
    playing_->start();
}

void ScreenEffects::finished(EffectWindow* window)
{
    // A finish from a window that is no longer the one playing is ignored.
    if (playing_.get() != window) {
        return;
    }
    // The window may be inside its own finish(): it goes on a later turn.
    std::shared_ptr<EffectWindow> old = std::move(playing_);
    // The posted task holds the last reference, so the window is destroyed only after its own
    // finish() has returned.
    services_.executor.post([old] {});
    attempt();
}

} // namespace nocturo
