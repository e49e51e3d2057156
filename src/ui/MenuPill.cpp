/*
 * Draws the pill as a button labelled by the title in 12 pt semibold on a 28-point capsule:
 * prominent pills get the accent fill and a clear border, the others the card fill with a hairline
 * border.
 */
#include "ui/MenuPill.h"

#include "ui/Palette.h"

namespace nocturo {

ui::View MenuPill::body() const
{
    const ui::Shape capsule = ui::Shape::capsule();
    return ui::Button(ui::Text(title)
                          .font(ui::Font::system(12, ui::Weight::semibold))
                          .foreground(prominent ? Palette::onAccent : Palette::ink)
                          .padding(ui::EdgeInsets::horizontal(12))
                          .frame({ .height = 28 })
                          .background(capsule, prominent ? Palette::accent : Palette::card)
                          .strokeBorder(capsule, prominent ? ui::Color::clear() : Palette::hairline, 1),
        action);
}

} // namespace nocturo
