#include "ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nocturo::ui {

namespace {

// A spring this close to its target (as a share of the change) counts as settled.
constexpr double settledShare = 1e-3;

// The standard ease-in-out timing curve, a cubic Bézier through (0.42, 0) and (0.58, 1).
double easeInOutCurve(double t)
{
    constexpr double x1 = 0.42;
    constexpr double x2 = 0.58;
    const auto bezier = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // Solve x(s) = t by bisection (x is monotonic), then read y at s.
    double lo = 0;
    double hi = 1;
    double s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bezier(x1, x2, s) < t) {
            lo = s;
        } else {
            hi = s;
        }
    }
    return bezier(0, 1, s);
}

// The remaining displacement of a unit spring released at rest, `t` seconds in (1 at the start).
double springRemaining(double response, double damping, double t)
{
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    const double zeta = std::max(damping, 0.0);
    if (zeta >= 1) {
        // Critically (or over-) damped: no overshoot; treated as critical, as the frameworks do.
        return (1 + omega * t) * std::exp(-omega * t);
    }
    const double decay = zeta * omega;
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
}

double springSettleTime(double response, double damping)
{
    // The time after which the envelope of the motion stays within the settled share.
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    const double zeta = std::max(damping, 0.0);
    if (zeta <= 0) {
        return 1e9; // an undamped spring never settles
    }
    if (zeta < 1) {
        return std::log(1 / (settledShare * std::sqrt(1 - zeta * zeta))) / (zeta * omega);
    }
    // (1 + x) e^-x falls to the settled share at x = 9.2335 (solved once; it only depends on that share).
    static const double x = [] {
        double v = 1;
        for (int i = 0; i < 50; ++i) {
            v = std::log((1 + v) / settledShare);
        }
        return v;
    }();
    return x / omega;
}

} // namespace

Animation Animation::delayed(double seconds) const
{
    Animation a = *this;
    a.delay = seconds;
    return a;
}

Animation Animation::repeating(int count, bool autoreverse) const
{
    Animation a = *this;
    a.repeats = std::max(count, 1);
    a.autoreverses = autoreverse;
    a.forever = false;
    return a;
}

Animation Animation::repeatingForever(bool autoreverse) const
{
    Animation a = *this;
    a.forever = true;
    a.autoreverses = autoreverse;
    return a;
}

double Animation::playLength() const
{
    if (curve == Curve::spring) {
        return springSettleTime(duration, damping);
    }
    return std::max(duration, 0.0);
}

double Animation::progress(double elapsed) const
{
    const double t = elapsed - delay;
    if (!(t > 0)) {
        return 0;
    }
    const double length = playLength();
    if (length <= 0) {
        return 1;
    }
    if (!forever && t >= length * repeats) {
        return 1; // a reversing repeat ends at the target all the same
    }
    const double play = std::floor(t / length);
    const double within = (t - play * length) / length;
    const bool backwards = autoreverses && std::fmod(play, 2) == 1;
    double p = 0;
    switch (curve) {
    case Curve::linear:
        p = within;
        break;
    case Curve::easeInOut:
        p = easeInOutCurve(within);
        break;
    case Curve::spring:
        p = 1 - springRemaining(duration, damping, within * length);
        break;
    }
    return backwards ? 1 - p : p;
}

bool Animation::finished(double elapsed) const
{
    if (forever) {
        return false;
    }
    return elapsed - delay >= playLength() * repeats;
}

} // namespace nocturo::ui
