#include "invites/InvitesSection.h"

#include <vector>

#include "invites/InvitesModel.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

ui::View InvitesSection::body() const
{
    std::vector<ui::View> rows;
    if (const auto& list = invites.list.get()) {
        for (const HostedInvite& invite : list->invites) {
            if (invite.active) {
                rows.push_back(ui::Text(invite.label.value_or(invite.url))
                                   .lineLimit(1)
                                   .truncation(ui::Truncation::middle)
                                   .help(invite.url)
                                   .key(invite.id));
            }
        }
    }
    if (rows.empty()) {
        rows.push_back(ui::Text("No invites yet."));
    }
    return SectionHeader { "person.2", "Invites", "", open }.over(
        ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 6 }, std::move(rows))
            .font(ui::Font::system(12))
            .foreground(Palette::muted));
}

ui::View WaitlistPanel::body() const
{
    const auto& access = invites.access.get();
    std::string place;
    if (access && access->waitlist && access->waitlist->position) {
        place = "#" + std::to_string(*access->waitlist->position) + " of "
            + std::to_string(access->waitlist->waiting);
    }
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 6 },
        {
            ui::Text("You're on the waitlist.").font(ui::Font::system(20, ui::Weight::semibold, ui::Design::rounded)),
            ui::when(!place.empty(), ui::Text(place).font(ui::Font::system(12.5)).foreground(Palette::muted)),
        });
}

} // namespace nocturo
