#include "invites/InvitesSection.h"

#include <vector>

#include "invites/InvitesModel.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

ui::View InvitesSection::body() const
{
    const bool isOpen = open.get();
    std::vector<ui::View> rows;
    if (isOpen && invites.list->has_value()) {
        for (const HostedInvite& invite : invites.list->value().invites) {
            if (invite.active) {
                rows.push_back(ui::Text(invite.label.value_or(invite.url))
                                   .font(ui::Font::system(12))
                                   .foreground(Palette::muted)
                                   .lineLimit(1)
                                   .truncation(ui::Truncation::middle)
                                   .help(invite.url)
                                   .key(invite.id));
            }
        }
    }
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 0 },
        {
            SectionHeader { "person.2", "Invites", "", open },
            ui::when(isOpen && !rows.empty(),
                ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 6 }, std::move(rows))
                    .padding({ .top = 0, .leading = 44, .bottom = 12, .trailing = 12 })
                    .transition(ui::Transition::opacity)),
        })
        .animation({ ui::Curve::easeInOut, 0.2 });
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
