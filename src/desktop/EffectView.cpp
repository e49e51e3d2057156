/*
 * Builds what a full-screen effect draws from its EffectModel: a gradient tint, the effect's movie
 * when one plays, and on top the effect's art and caption bubble. Each view reads the model's
 * current values and wraps them in the motion of the latest change to that property, so the
 * timeline's writes animate as the timeline set them. Dusk shows only the bubble, the vampire
 * stands centred at the bottom under its bubble, and the sunrise mascot peeks up in the
 * bottom-right corner.
 */
#include "desktop/EffectView.h"

#include <algorithm>

#include "desktop/Art.h"
#include "desktop/PeekingPip.h"
#include "ui/Palette.h"

namespace nocturo {

using ui::Color;
using ui::FrameSpec;
using ui::View;

namespace {

// The sunrise mascot is the peeking mascot's still.
constexpr double pipWidth = PeekingPip::artWidth;
constexpr double stillHeight = PeekingPip::stillHeight;
constexpr double peekHeight = PeekingPip::peekHeight;

// The animation reaches the modifiers written before it.
View animated(View view, const std::optional<ui::Animation>& motion)
{
    // Without a motion the change shows at once.
    return motion ? std::move(view).animation(*motion) : std::move(view);
}

} // namespace

ui::Gradient EffectView::gradient(ScreenEffect effect, double width, double height)
{
    switch (effect) {
    case ScreenEffect::dusk:
        // Dusk and vampire share one linear layout and differ only in colour; the screen's size
        // counts for the sunrise glow alone.
        return { ui::Gradient::Kind::linear,
            { Color::rgb(0.2, 0.1, 0.41, 0.3), Color::rgb(1.0, 0.55, 0.38, 0.18) }, 0.5, 0, 0.5, 1 };
    case ScreenEffect::vampire:
        return { ui::Gradient::Kind::linear,
            { Color::rgb(0.27, 0.03, 0.2, 0.32), Color::rgb(0.67, 0.12, 0.31, 0.22) }, 0.5, 0, 0.5, 1 };
    case ScreenEffect::sunrise:
        break;
    }
    // A glow rising from just below the bottom edge.
    return { ui::Gradient::Kind::radial,
        { Color::rgb(1.0, 0.84, 0.55, 0.42), Color::rgb(1.0, 0.71, 0.78, 0.16), Color::clear() }, 0.5, 1.1,
        0.5, 1.1, 0, 0.8 * std::max(width, height) };
}

double EffectView::vampireWidth(double screenWidth)
{
    // E.g. 1440 wide gives 489.6; from about 1647 up it stays at 560.
    return std::min(0.34 * screenWidth, 560.0);
}

View EffectView::body() const
{
    // The movie lies between the tint and the art, filling the screen.
    View movie = ui::when(model.player != nullptr, ui::OneShotMovie(model.player).accessibilityHidden());
    // Later children lie in front: tint at the back, then the movie, then the art and bubble.
    return ui::ZStack(ui::Alignment::center(), { tint(), std::move(movie), pip() })
        .frame(FrameSpec { .width = size.width, .height = size.height });
}

View EffectView::tint() const
{
    View layer = ui::ShapeView(ui::Shape::rectangle())
                     .fill(gradient(effect, size.width, size.height))
                     .opacity(model.tint)
                     .accessibilityHidden();
    return animated(std::move(layer), model.tintMotion);
}

View EffectView::bubble() const
{
    // The vampire's caption is larger, centred and may run wider than the other effects' captions.
    const bool large = effect == ScreenEffect::vampire;
    const bool shown = model.bubbleShown;
    const auto corner = ui::Shape::roundedRectangle(18);
    // While hidden the bubble is transparent and 8 points lower, so it rises as it fades in.
    View text = ui::Text(model.message)
                    .font(ui::Font::system(large ? 20 : 15, ui::Weight::semibold))
                    .foreground(Palette::ink)
                    .wrapping()
                    .accessibilityUpdatesFrequently()
                    .multilineTextAlignment(large ? ui::HAlignment::center : ui::HAlignment::leading)
                    .frame(FrameSpec { .maxWidth = large ? 420.0 : 260.0 })
                    .padding(ui::EdgeInsets { 13, 18, 13, 18 })
                    .background(corner, Palette::surface)
                    .strokeBorder(corner, Palette::hairline, 1)
                    .shadow(Color::black(0.18), 14, 0, 5)
                    .opacity(shown ? 1 : 0)
                    .offset(0, shown ? 0 : 8);
    // The motion covers the opacity and offset above; the frames and padding the caller adds after
    // it are not animated.
    return animated(std::move(text), model.bubbleMotion);
}

View EffectView::pip() const
{
    const FrameSpec fill { .maxWidth = ui::infinity, .maxHeight = ui::infinity };
    const bool shown = model.pipShown;
    switch (effect) {
    case ScreenEffect::dusk: {
        FrameSpec corner = fill;
        corner.alignment = ui::Alignment::bottomTrailing();
        // Dusk has no art of its own, so its pip is the bubble alone, placed in the bottom-right
        // corner.
        return bubble().frame(corner).padding(ui::EdgeInsets { 0, 0, 300, 48 });
    }
    case ScreenEffect::vampire: {
        const double width = vampireWidth(size.width);
        // It grows from 0.6 of its size at its bottom edge and sits 4 % of its width lower, e.g.
        // 22.4 points for a width of 560.
        View art
            = ui::Image(Art::image("vampire"))
                  .resizable()
                  // Fitted into a square standing on its bottom edge, whatever the drawing's proportions.
                  .frame(FrameSpec { .width = width, .height = width, .alignment = ui::Alignment::bottom() })
                  .scaleEffect(shown ? 1 : 0.6, ui::Alignment::bottom())
                  .opacity(shown ? 1 : 0)
                  .offset(0, 0.04 * width);
        FrameSpec bottom = fill;
        bottom.alignment = ui::Alignment::bottom();
        return ui::VStack(
            { ui::HAlignment::center, 18 }, { bubble(), animated(std::move(art), model.pipMotion) })
            .frame(bottom);
    }
    case ScreenEffect::sunrise: {
        // The hop has its own motion, separate from the peek's; it lifts the still 28 points
        // within the clipped frame.
        View hopping = animated(ui::Image(Art::image("pet"))
                                    .resizable()
                                    .frame(FrameSpec { .width = pipWidth, .height = stillHeight })
                                    .offset(0, model.hop ? -28 : 0),
            model.hopMotion);
        // The frame keeps the still's top peekHeight; while hidden the clipped art moves down by
        // its whole height and turns transparent.
        View art = std::move(hopping)
                       .frame(FrameSpec {
                           .width = pipWidth, .height = peekHeight, .alignment = ui::Alignment::top() })
                       .clipShape(ui::Shape::rectangle())
                       .offset(0, shown ? 0 : peekHeight)
                       .opacity(shown ? 1 : 0);
        FrameSpec corner = fill;
        corner.alignment = ui::Alignment::bottomTrailing();
        return ui::VStack(
            { ui::HAlignment::trailing, 10 }, { bubble(), animated(std::move(art), model.pipMotion) })
            .padding(ui::EdgeInsets { 0, 0, 0, 15 })
            .frame(corner);
    }
    }
    // Reached only for a value no case above handles.
    return ui::Empty();
}

} // namespace nocturo
