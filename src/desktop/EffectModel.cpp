/*
 * Turns each screen effect into a fixed timeline of property changes and plays it on an
 * EffectModel. perform reads the continuous clock once, fetches the timeline for the model's
 * current reduceMotion, then, for each step in order, waits until that step's offset from the
 * start and writes its changes, with the step's motion, into the published properties the view
 * observes. Cancellation during any wait ends the run before the next step is written.
 */
#include "desktop/EffectModel.h"

#include <cmath>

#include "async/Cancellation.h"
#include "async/Executor.h"
#include "async/Sleep.h"

namespace nocturo {

namespace {

using P = EffectModel::Property;

// Waits until `seconds` (whole milliseconds) after `start`; false when the task was cancelled.
async::Task<bool> until(double start, double seconds)
{
    // Each wait aims at a point measured from the one start, not from the previous step, so the
    // time taken by apply does not add up across steps; e.g. start 100 and 1.5555 s give a target
    // of 101.555.
    const double target = start + std::trunc(seconds * 1000) / 1000;
    auto& executor = async::Executor::current();
    try {
        co_await async::sleep(target - executor.now(async::Clock::continuous), async::Clock::continuous);
    } catch (const async::CancellationError&) {
    }
    // A cancelled sleep is swallowed here and reported as false, so the caller stops instead of
    // applying the step.
    co_return !async::isCancelled();
}

} // namespace

std::vector<EffectModel::Step> EffectModel::timeline(ScreenEffect effect, bool reduceMotion)
{
    using ui::Animation;
    const auto fade
        = [reduceMotion](double seconds) { return Animation::easeInOut(reduceMotion ? 0.6 : seconds); };
    const auto spring = [reduceMotion](double response, double damping) {
        return reduceMotion ? Animation::easeInOut(0.4) : Animation::spring(response, damping);
    };
    const Animation bubble = Animation::easeInOut(0.35);
    switch (effect) {
    case ScreenEffect::dusk:
        return {
            { 0, { { P::tint, 1 } }, fade(2.4) },
            { 2.6, { { P::bubbleShown, 1 } }, bubble },
            { 4.8, { { P::tint, 0 } }, fade(1.2) },
            { 5.4, { { P::bubbleShown, 0 } }, bubble },
            { 6.0, {}, std::nullopt },
        };
    case ScreenEffect::vampire:
        return {
            { 0, { { P::tint, 1 } }, fade(1.5) },
            { 1.55, { { P::pipShown, 1 } }, spring(0.6, 0.55) },
            { 1.85, { { P::bubbleShown, 1 } }, bubble },
            { 5.4, { { P::bubbleShown, 0 }, { P::pipShown, 0 } }, Animation::easeInOut(0.3) },
            { 5.8, { { P::tint, 0 } }, fade(1.4) },
            { 7.6, {}, std::nullopt },
        };
    case ScreenEffect::sunrise: {
        std::vector<Step> steps {
            { 0, { { P::tint, 1 } }, fade(2.0) },
            { 0.3, { { P::pipShown, 1 } }, spring(0.5, 0.6) },
        };
        // The hop starts with the pip at 0.3 s but waits a further 0.4 s, then plays four times,
        // going up and back.
        if (!reduceMotion) {
            steps.push_back(
                { 0.3, { { P::hop, 1 } }, Animation::easeInOut(0.28).delayed(0.4).repeating(4, true) });
        }
        steps.push_back({ 2.2, { { P::bubbleShown, 1 } }, bubble });
        steps.push_back({ 5.0, { { P::tint, 0 } }, fade(1.6) });
        steps.push_back({ 5.4, { { P::bubbleShown, 0 } }, bubble });
        steps.push_back({ 5.9, { { P::pipShown, 0 } }, Animation::easeInOut(0.5) });
        // This empty row changes nothing; it only keeps perform waiting until 6.6 s before it
        // returns.
        steps.push_back({ 6.6, {}, std::nullopt });
        return steps;
    }
    }
    // An effect without a timeline gives no steps, so perform returns at once.
    return {};
}

void EffectModel::apply(const Step& step)
{
    for (const Change& change : step.changes) {
        // Any nonzero value counts as true; only the tint keeps the number itself as its opacity.
        const bool on = change.value != 0;
        switch (change.property) {
        case P::tint:
            // The motion is written before its value, so it is already in place when the value's
            // change is published.
            tintMotion = step.motion;
            tint = change.value;
            break;
        case P::pipShown:
            pipMotion = step.motion;
            pipShown = on;
            break;
        case P::hop:
            hopMotion = step.motion;
            hop = on;
            break;
        case P::bubbleShown:
            bubbleMotion = step.motion;
            bubbleShown = on;
            break;
        }
    }
}

async::Task<void> EffectModel::perform(ScreenEffect effect)
{
    const double start = async::Executor::current().now(async::Clock::continuous);
    const std::vector<Step> steps = timeline(effect, reduceMotion);
    for (const Step& step : steps) {
        if (!co_await until(start, step.at)) {
            co_return;
        }
        apply(step);
    }
}

} // namespace nocturo
