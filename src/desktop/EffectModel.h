#pragma once

#include <optional>
#include <string>
#include <vector>

#include "async/Published.h"
#include "async/Task.h"
#include "companion/ScreenEffect.h"
#include "ui/Movie.h"
#include "ui/View.h"

namespace nocturo {

// The animated state of one full-screen effect, observed by its view. Main thread only.
class EffectModel : public async::Observable {
public:
    enum class Property { tint, pipShown, hop, bubbleShown };
    struct Change {
        Property property;
        double value; // the tint's opacity, or 1 for true and 0 for false
        friend bool operator==(const Change&, const Change&) = default;
    };
    // One row of a timeline: at `at` seconds from the start, these changes with this motion. A row
    // without changes ends the effect.
    struct Step {
        double at;
        std::vector<Change> changes;
        std::optional<ui::Animation> motion;
    };

    async::Published<double> tint { *this, 0 };
    async::Published<bool> pipShown { *this, false };
    async::Published<bool> hop { *this, false };
    async::Published<bool> bubbleShown { *this, false };
    std::string message;
    bool reduceMotion = false;
    // The effect's movie, when one plays (never under Reduce Motion).
    std::shared_ptr<ui::MoviePlayer> player;

    // The animation of the latest change of each property, which the view animates with.
    std::optional<ui::Animation> tintMotion;
    std::optional<ui::Animation> pipMotion;
    std::optional<ui::Animation> hopMotion;
    std::optional<ui::Animation> bubbleMotion;

    // The effect's timeline; under Reduce Motion the tint fades in 0.6 s, springs become eases and
    // the hop is left out.
    static std::vector<Step> timeline(ScreenEffect effect, bool reduceMotion);

    // Plays the timeline on the continuous clock, measured from the call; returns at its end or as
    // soon as the running task is cancelled, making no later change.
    async::Task<void> perform(ScreenEffect effect);

    void apply(const Step& step);
};

} // namespace nocturo
