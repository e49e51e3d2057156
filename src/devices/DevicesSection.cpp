#include "devices/DevicesSection.h"

#include <chrono>
#include <vector>

#include "devices/DevicesModel.h"
#include "ui/Format.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

ui::View DevicesSection::body() const
{
    const bool isOpen = open.get();
    std::vector<ui::View> rows;
    if (isOpen) {
        for (const HostedDevice& device : devices.devices.get()) {
            rows.push_back(ui::Text(Format::client(device.client) + " · " + device.label)
                               .font(ui::Font::system(12))
                               .foreground(Palette::muted)
                               .lineLimit(1)
                               .key(device.id));
        }
    }
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 0 },
        {
            SectionHeader { "laptopcomputer", "Connected IDEs", "", open },
            ui::when(isOpen && !rows.empty(),
                ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 6 }, std::move(rows))
                    .padding({ .top = 0, .leading = 44, .bottom = 12, .trailing = 12 })
                    .transition(ui::Transition::opacity)),
        })
        .animation({ ui::Curve::easeInOut, 0.2 });
}

ui::View MismatchCard::body() const { return ui::Empty(); }

} // namespace nocturo
