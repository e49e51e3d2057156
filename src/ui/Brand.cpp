/*
 * Builds the logo view: the SVG artwork from the resources when it is found and readable,
 * otherwise the name in a bold rounded system font.
 */
#include "ui/Brand.h"

#include "ui/Resources.h"

namespace nocturo {

ui::View Brand::logo(bool onDark, double height)
{
    ui::View art;
    const auto path = ui::Resources::path(onDark ? "nocturo-light" : "nocturo-dark", "svg");
    if (path && ui::Resources::readableImage(*path)) {
        art = ui::Image(*path)
                  .resizable(ui::ContentMode::fit, ui::Interpolation::smooth)
                  .frame({ .height = height });
    } else {
        art = ui::Text("Nocturo").font(
            ui::Font::system(height * 0.95, ui::Weight::bold, ui::Design::rounded));
    }
    // Ignoring the children makes the art a single accessibility element, read only by its label.
    return std::move(art)
        .accessibilityElement(ui::AccessibilityChildren::ignore)
        .accessibilityLabel("Nocturo");
}

} // namespace nocturo
