#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QTimer>

#include "ui/Animation.h"

namespace nocturo::ui {

// Plays the animations of every hosted view: each animated value of a widget (a channel) moves from
// where it is towards its latest target. Changes add up, so a value interrupted by a new target goes
// on from where it stands, at the speed it has, while a repeating animation keeps going underneath.
// Frames come from one timer at the screen's refresh rate that runs only while something moves, and
// only for frames that look different (a slow drift of a few points wakes a few times a second); once
// everything has settled the process makes no wakeups at all. Main thread only.
class Animator : public QObject {
public:
    enum class Channel { opacity, offsetX, offsetY, scale };
    using Apply = std::function<void(double)>;

    static Animator& shared();

    // Moves `owner`'s channel to `target`: at once without an animation, else from its current value.
    // The first value of a channel is always placed at once. `apply` shows a value on the widget.
    void set(QObject* owner, Channel channel, double target, const std::optional<Animation>& animation,
        Apply apply);
    // Runs `done` once the channel has settled at its target (at once when it has).
    void whenSettled(QObject* owner, Channel channel, std::function<void()> done);
    // The value shown now, or nothing for a channel never set.
    std::optional<double> value(const QObject* owner, Channel channel) const;
    void forget(const QObject* owner);
    bool running() const { return timer_.isActive() || (virtual_ && moving()); }

    // Tests and benchmarks: a virtual clock (seconds) in place of the steady clock. While it is set,
    // no timer runs; call tick() for each frame.
    void useClock(std::function<double()> clock);
    double now() const;
    // Shows every channel's value at the clock's present time; stops the frame timer once all settled.
    void tick();
    int frames() const { return frames_; }
    // When the next frame is due on the animator's clock: nothing while everything has settled.
    std::optional<double> nextFrame() const;
    // The frame interval, from the primary screen's refresh rate.
    static int frameMilliseconds();

private:
    Animator();

    struct Track {
        double delta;
        Animation animation;
        double start;
    };
    struct State {
        double target = 0;
        double shown = 0;
        std::vector<Track> tracks;
        Apply apply;
        std::vector<std::function<void()>> settled;
    };
    using Key = std::pair<const QObject*, Channel>;

    static double at(const State& state, double now);
    // A channel's value as it is drawn: values that draw alike are equal.
    static double drawn(Channel channel, double value);
    // How many frames from `now` the first one comes that draws differently or ends an animation.
    int framesToNextChange(double now, int frame) const;
    bool moving() const;
    void wake();

    std::map<Key, State> states_;
    std::map<const QObject*, QMetaObject::Connection> watched_;
    QTimer timer_;
    std::function<double()> virtual_;
    int frames_ = 0;
    double nextFrame_ = 0;
};

} // namespace nocturo::ui
