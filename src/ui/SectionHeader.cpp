/*
 * Builds the header row of a collapsible section and, through over, stacks that row above its
 * details. The row is one button whose action flips the bound open flag. Each render reads the
 * flag once, and the chevron angle, the accessibility hint and the expanded state all follow that
 * one reading.
 */
#include "ui/SectionHeader.h"

#include <utility>

#include "ui/Palette.h"

namespace nocturo {

ui::View SectionHeader::body() const
{
    using ui::Font;
    using ui::Weight;
    // The binding is copied so that the button's action carries its own getter and setter instead
    // of capturing this header, which then need not stay alive after the view is built.
    const ui::Binding<bool> flag = open;
    const bool isOpen = flag.get();
    return ui::Button(ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 12 },
                          {
                              ui::Symbol(icon)
                                  .font(Font::system(iconSize, Weight::medium))
                                  .foreground(Palette::accent)
                                  .frame({ .width = 20 }),
                              ui::Text(title).font(Font::system(13)),
                              ui::Spacer(8),
                              ui::Text(detail)
                                  .font(Font::system(12))
                                  .foreground(Palette::muted)
                                  .lineLimit(1)
                                  .truncation(ui::Truncation::middle),
                              ui::Symbol("chevron.right")
                                  .font(Font::system(10, Weight::semibold))
                                  .foreground(Palette::muted)
                                  .rotation(isOpen ? 90 : 0),
                          })
                          .padding(ui::EdgeInsets::horizontal(12))
                          .frame({ .height = 42 })
                          .contentShapeFull(),
        [flag] { flag.set(!flag.get()); })
        .accessibilityLabel(label.value_or(title))
        .accessibilityHint(isOpen ? "Collapse" : "Expand")
        .accessibilityExpanded(isOpen);
}

// When closed, ui::when puts an empty view in second place, so the stack has two children either
// way. The header row therefore stays first, and the details come and go in the slot after it.
ui::View SectionHeader::over(ui::View details) const
{
    // Opening and closing ease in and out over 0.2 s: the chevron's turn and the details' fade.
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 0 },
        {
            body(),
            ui::when(open.get(),
                std::move(details)
                    .padding({ .top = 0, .leading = 44, .bottom = 12, .trailing = 12 })
                    .transition(ui::Transition::opacity)),
        })
        .animation({ ui::Curve::easeInOut, 0.2 });
}

} // namespace nocturo
