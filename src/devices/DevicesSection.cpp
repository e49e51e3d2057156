#include "devices/DevicesSection.h"

#include <vector>

#include "devices/DevicesModel.h"
#include "ui/Format.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

ui::View DevicesSection::body() const
{
    std::vector<ui::View> rows;
    for (const HostedDevice& device : devices.devices.get()) {
        rows.push_back(ui::Text(Format::client(device.client) + " · " + device.label).lineLimit(1).key(device.id));
    }
    if (rows.empty()) {
        rows.push_back(ui::Text("No IDEs connected yet."));
    }
    return SectionHeader { "laptopcomputer", "Connected IDEs", "", open }.over(
        ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 6 }, std::move(rows))
            .font(ui::Font::system(12))
            .foreground(Palette::muted));
}

ui::View MismatchCard::body() const { return ui::Empty(); }

} // namespace nocturo
