#include "ui/SectionHeader.h"

#include "ui/Palette.h"

namespace nocturo {

ui::View SectionHeader::body() const
{
    using ui::Font;
    using ui::Weight;
    const ui::Binding<bool> flag = open;
    const bool isOpen = flag.get();
    return ui::Button(ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 12 },
                          {
                              ui::Symbol(icon)
                                  .font(Font::system(13, Weight::medium))
                                  .foreground(Palette::accent)
                                  .frame({ .width = 20 }),
                              ui::Text(title).font(Font::system(13)),
                              ui::Spacer(8),
                              ui::when(!detail.empty(),
                                  ui::Text(detail)
                                      .font(Font::system(12))
                                      .foreground(Palette::muted)
                                      .lineLimit(1)
                                      .truncation(ui::Truncation::middle)),
                              ui::Symbol("chevron.right")
                                  .font(Font::system(10, Weight::semibold))
                                  .foreground(Palette::muted)
                                  .rotation(isOpen ? 90 : 0),
                          })
                          .padding(ui::EdgeInsets::horizontal(12))
                          .frame({ .height = 42 })
                          .contentShapeFull(),
        [flag] { flag.set(!flag.get()); })
        .accessibilityLabel(title)
        .accessibilityHint(isOpen ? "Collapse" : "Expand");
}

} // namespace nocturo
