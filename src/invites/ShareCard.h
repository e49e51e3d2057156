#pragma once

#include <string>

#include "invites/ShareMoment.h"
#include "ui/View.h"

namespace nocturo {

// The picture of the day that gets posted: a fixed 540 × 675-point card drawn from one moment, with no
// interaction and no animation, so it looks the same on screen and in the exported PNG.
struct ShareCard {
    static constexpr double width = 540;
    static constexpr double height = 675;

    ShareMoment moment;

    ui::View body() const;
    operator ui::View() const { return body(); }

    // The two-line headline of the stage.
    static std::string headline(Stage stage);
    // The card's background colour for the stage.
    static ui::Color background(Stage stage);
    // One tile: a value over a label; the highlighted one is the fangs tile.
    ui::View stat(const std::string& value, const std::string& label, bool highlight) const;
};

} // namespace nocturo
