#include "link/IPhoneSection.h"

#include "link/MacSharing.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

ui::View IPhoneSection::body() const
{
    const bool isOpen = open.get();
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 0 },
        {
            SectionHeader { "iphone", "iPhone", "", open },
            ui::when(isOpen,
                ui::Text(sharing.detail.get())
                    .font(ui::Font::system(12))
                    .foreground(Palette::muted)
                    .wrapping()
                    .padding({ .top = 0, .leading = 44, .bottom = 12, .trailing = 12 })
                    .transition(ui::Transition::opacity)),
        })
        .animation({ ui::Curve::easeInOut, 0.2 });
}

} // namespace nocturo
