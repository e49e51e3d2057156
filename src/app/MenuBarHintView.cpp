#include "app/MenuBarHintView.h"

#include "ui/MenuPill.h"
#include "ui/Palette.h"

namespace nocturo {

ui::View MenuBarHintView::body() const
{
    const ui::Shape card = ui::Shape::roundedRectangle(16);
    return ui::HStack({ .alignment = ui::VAlignment::top, .spacing = 12 },
        {
            ui::Symbol("moon.stars.fill")
                .font(ui::Font::system(20))
                .foreground(Palette::accent)
                .fixedSize(true, true) // a long note must not squeeze the moon away
                .accessibilityHidden(),
            ui::Text(text).font(ui::Font::system(13, ui::Weight::medium)).foreground(Palette::ink).wrapping(),
            ui::Spacer(0),
            // The note wraps beside the button; the button keeps the width of its title.
            ui::View(MenuPill { "OK", true, close }).fixedSize(true, true),
        })
        .padding(14)
        .frame({ .width = 320, .alignment = ui::Alignment::leading() })
        .background(card, Palette::surface)
        .strokeBorder(card, Palette::hairline, 1)
        .shadow(ui::Color::black(0.18), 12, 0, 4)
        .accessibilityElement(ui::AccessibilityChildren::combine);
}

} // namespace nocturo
