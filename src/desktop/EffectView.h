#pragma once

#include "companion/ScreenEffect.h"
#include "desktop/EffectModel.h"
#include "platform/Screens.h"
#include "ui/View.h"

namespace nocturo {

// What a full-screen effect draws: the coloured tint, then the art with its caption bubble.
struct EffectView {
    ScreenEffect effect;
    const EffectModel& model;
    platform::Rect size; // the screen's full frame; only its width and height count

    EffectView(ScreenEffect effect, const EffectModel& model, platform::Rect size)
        : effect(effect)
        , model(model)
        , size(size)
    {
    }

    ui::View body() const;
    ui::View tint() const;
    ui::View pip() const;
    ui::View bubble() const;

    // The tint's gradient for a screen of this size.
    static ui::Gradient gradient(ScreenEffect effect, double width, double height);
    // The vampire's width on a screen this wide.
    static double vampireWidth(double screenWidth);
};

} // namespace nocturo
