/*
 * Drives every animated channel from one shared instance: set() records a target and, given an
 * animation, a track holding the jump still to be covered, so overlapping tracks add up and at()
 * subtracts each track's unfinished share from the target. wake() arms a single-shot timer for the
 * next frame. tick() drops finished tracks, applies changed values and runs settle callbacks last,
 * then re-arms the timer only as far ahead as framesToNextChange() finds a frame that draws
 * differently. A virtual clock from useClock() replaces the steady clock and the timer, and the
 * caller then calls tick(). States are kept per owner and channel and erased when the owner is
 * destroyed.
 */
#include "ui/qt/Animator.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>

namespace nocturo::ui {

Animator& Animator::shared()
{
    static Animator* animator = new Animator; // lives as long as the process, like the application
    return *animator;
}

Animator::Animator()
{
    timer_.setTimerType(Qt::PreciseTimer);
    // Single-shot so that each tick() picks its own delay to the next frame; a repeating timer
    // would fire every frame even when nothing would be drawn differently.
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

int Animator::frameMilliseconds()
{
    double hz = 60;
    // With no screen, or a rate below 20 Hz, 60 Hz is used; 144 Hz gives lround(6.94) = 7 ms, and
    // the max keeps the interval at least 1 ms.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->refreshRate() >= 20) {
        hz = screen->refreshRate();
    }
    return std::max(1, static_cast<int>(std::lround(1000 / hz)));
}

double Animator::now() const
{
    if (virtual_) {
        return virtual_();
    }
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Animator::useClock(std::function<double()> clock)
{
    virtual_ = std::move(clock);
    timer_.stop();
    // Leaving the virtual clock while channels still move restarts the real timer, which the stop
    // above would otherwise leave off.
    if (!virtual_ && moving()) {
        wake();
    }
}

double Animator::at(const State& state, double now)
{
    // Each track still owes the part of its delta not yet covered: target 1 with one track of
    // delta 1 at progress 0.25 gives 1 - 1 * 0.75 = 0.25.
    double value = state.target;
    for (const Track& track : state.tracks) {
        value -= track.delta * (1 - track.animation.progress(now - track.start));
    }
    return value;
}

bool Animator::moving() const
{
    for (const auto& [key, state] : states_) {
        if (!state.tracks.empty()) {
            return true;
        }
    }
    return false;
}

void Animator::wake()
{
    const int frame = frameMilliseconds();
    const double t = now();
    const double due = t + frame / 1000.0;
    // An earlier deadline still pending is kept; one that has passed, or lies more than a frame
    // ahead, is replaced.
    if (nextFrame_ <= t || nextFrame_ > due) {
        nextFrame_ = due;
    }
    // The timer is restarted only when idle or due later than one frame, so repeated set() calls
    // within a frame do not keep postponing it.
    if (!virtual_ && (!timer_.isActive() || timer_.remainingTime() > frame)) {
        timer_.start(frame);
    }
}

std::optional<double> Animator::nextFrame() const
{
    if (!moving()) {
        return std::nullopt;
    }
    return nextFrame_;
}

double Animator::drawn(Channel channel, double value)
{
    switch (channel) {
    case Channel::offsetX:
    case Channel::offsetY:
        return std::round(value); // boxes move by whole points
    case Channel::opacity:
        return std::round(value * 512); // finer than the 8 bits an opacity is drawn with
    case Channel::scale:
        break;
    }
    return value;
}

int Animator::framesToNextChange(double now, int frame) const
{
    // Far enough that a slow breath wakes a few times a second, near enough to stay cheap.
    constexpr int horizon = 120;
    int soonest = horizon;
    for (const auto& [key, state] : states_) {
        if (state.tracks.empty()) {
            continue;
        }
        const double shown = drawn(key.second, state.shown);
        // Steps frame by frame, never past the soonest change already found for another channel,
        // so each later channel searches a shorter range.
        for (int k = 1; k < soonest; ++k) {
            const double t = now + k * frame / 1000.0;
            const bool ends = std::any_of(state.tracks.begin(), state.tracks.end(),
                [t](const Track& track) { return track.animation.finished(t - track.start); });
            if (ends || drawn(key.second, at(state, t)) != shown) {
                soonest = k;
                break;
            }
        }
        if (soonest == 1) {
            break;
        }
    }
    return soonest;
}

void Animator::set(
    QObject* owner, Channel channel, double target, const std::optional<Animation>& animation, Apply apply)
{
    const Key key { owner, channel };
    auto it = states_.find(key);
    if (it == states_.end()) {
        // One destroyed connection per owner, however many channels it has; forget() removes it
        // together with the owner's states.
        if (!watched_.count(owner)) {
            watched_[owner]
                = QObject::connect(owner, &QObject::destroyed, this, [this, owner] { forget(owner); });
        }
        State& state = states_[key];
        state.target = target;
        state.shown = target;
        state.apply = std::move(apply);
        // A new channel shows its target at once; an animation passed with it is ignored.
        state.apply(target);
        return;
    }
    State& state = it->second;
    // The callback is replaced even when the target is unchanged, so later frames use the latest
    // one.
    state.apply = std::move(apply);
    if (target == state.target) {
        return;
    }
    const double t = now();
    // An animation with no length and no delay would end at once, so it adds no track and the
    // value jumps.
    if (animation && (animation->playLength() > 0 || animation->delay > 0)) {
        state.tracks.push_back({ target - state.target, *animation, t });
    }
    state.target = target;
    const double value = at(state, t);
    state.shown = value;
    state.apply(value);
    if (!state.tracks.empty()) {
        wake();
    } else {
        // Moved out before running, so a callback may register again or destroy the owner without
        // touching the list being walked.
        auto done = std::move(state.settled);
        for (auto& fn : done) {
            fn();
        }
    }
}

void Animator::whenSettled(QObject* owner, Channel channel, std::function<void()> done)
{
    const auto it = states_.find({ owner, channel });
    if (it == states_.end() || it->second.tracks.empty()) {
        done();
        return;
    }
    it->second.settled.push_back(std::move(done));
}

std::optional<double> Animator::value(const QObject* owner, Channel channel) const
{
    const auto it = states_.find({ owner, channel });
    if (it == states_.end()) {
        return std::nullopt;
    }
    return it->second.shown;
}

void Animator::forget(const QObject* owner)
{
    // Keys order by owner, then channel, and opacity is the first channel, so this finds the
    // owner's first entry; erasing stops once the owner changes.
    for (auto it = states_.lower_bound({ owner, Channel::opacity });
         it != states_.end() && it->first.first == owner;) {
        it = states_.erase(it);
    }
    if (const auto w = watched_.find(owner); w != watched_.end()) {
        QObject::disconnect(w->second);
        watched_.erase(w);
    }
}

void Animator::tick()
{
    ++frames_;
    const double t = now();
    std::vector<std::function<void()>> done;
    // Applying a value may destroy widgets (and so erase states): walk over a list of keys.
    std::vector<Key> keys;
    for (const auto& [key, state] : states_) {
        if (!state.tracks.empty()) {
            keys.push_back(key);
        }
    }
    for (const Key& key : keys) {
        const auto it = states_.find(key);
        if (it == states_.end()) {
            continue;
        }
        State& state = it->second;
        // Finished tracks are dropped before evaluating, so their whole delta counts as covered
        // and the value lands exactly on the target when the last one ends.
        std::erase_if(
            state.tracks, [t](const Track& track) { return track.animation.finished(t - track.start); });
        const double value = at(state, t);
        if (value != state.shown) {
            state.shown = value;
            state.apply(value);
        }
        // Callbacks are only collected here and run after every channel is updated and the timer
        // re-armed, since they may set channels or destroy widgets.
        if (state.tracks.empty()) {
            for (auto& fn : state.settled) {
                done.push_back(std::move(fn));
            }
            state.settled.clear();
        }
    }
    if (!moving()) {
        timer_.stop();
    } else {
        // The next frame that looks different: in between, nothing would be drawn anew.
        const int frame = frameMilliseconds();
        const int frames = framesToNextChange(t, frame);
        // At 60 Hz (17 ms) with a change 5 frames ahead, the timer waits 85 ms and nextFrame_
        // becomes t + 0.085.
        nextFrame_ = t + frames * frame / 1000.0;
        if (!virtual_) {
            timer_.start(frame * frames);
        }
    }
    for (auto& fn : done) {
        fn();
    }
}

} // namespace nocturo::ui
