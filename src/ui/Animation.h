#pragma once

namespace nocturo::ui {

enum class Curve { easeInOut, linear, spring };

// How a change of an animatable value (opacity, offset, scale) moves from the old value to the new one.
// Travels with the view it animates; the renderer plays it from wherever the value is at the moment.
struct Animation {
    Curve curve = Curve::easeInOut;
    double duration = 0.2; // ease and linear: the length in seconds; spring: its response
    double damping = 1; // spring: the damping fraction (1 settles without overshoot, less bounces)
    double delay = 0;
    int repeats = 1; // how many times it plays; each reversed play counts as one
    bool autoreverses = false;
    bool forever = false;

    static Animation easeInOut(double seconds) { return { Curve::easeInOut, seconds }; }
    static Animation linear(double seconds) { return { Curve::linear, seconds }; }
    static Animation spring(double response, double damping) { return { Curve::spring, response, damping }; }
    Animation delayed(double seconds) const;
    Animation repeating(int count, bool autoreverse) const;
    Animation repeatingForever(bool autoreverse) const;

    // The share of the change made `elapsed` seconds after the start: 0 before it (and during the
    // delay), 1 once finished. A spring overshoots past 1 on its way when it is under-damped.
    double progress(double elapsed) const;
    // Whether the value stands at its target for good from `elapsed` on.
    bool finished(double elapsed) const;
    // The length of one play: the duration, or the time a spring takes to settle.
    double playLength() const;

    friend bool operator==(const Animation&, const Animation&) = default;
};

} // namespace nocturo::ui
